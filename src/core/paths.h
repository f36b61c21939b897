#pragma once

#include <QString>

namespace kav {

// Where the program keeps its files: the install root ($KAVIRON_HOME, else the per-user data
// folder) and the fixed names below it.
class InstallPaths {
public:
    explicit InstallPaths(QString root);

    // $KAVIRON_HOME when set, else ~/.local/share/Varnex/Kaviron.
    static QString defaultRoot();

    QString root() const { return m_root; }
    QString parentFolder() const; // the old "C:\Varnex\"
    QString file(const QString &relative) const;

    QString mastersFolder() const { return file(QStringLiteral("Masters")); }
    QString outputsFolder() const { return file(QStringLiteral("Outputs")); }
    QString databaseFile() const { return file(QStringLiteral("Masters/Kaviron.mdb")); }
    QString settingsFile() const { return file(QStringLiteral("Kavironsettings.txt")); }
    QString serverSettingsFile() const { return file(QStringLiteral("KavironsettingsLive.txt")); }
    QString logFile() const { return file(QStringLiteral("LogKaviron.txt")); }

    // Translates a stored Windows path below the old install folder ("C:\Varnex\Kaviron\x\y")
    // to the same place below the install root; any other text is returned as it is.
    QString mapStoredPath(const QString &stored) const;

    // Creates the root with Masters/ and Outputs/. Returns false with the reason.
    bool ensureFolders(QString *error = nullptr) const;

private:
    QString m_root;
};

} // namespace kav
