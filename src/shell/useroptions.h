#pragma once

#include <QString>

namespace kav {

// The per-user window options (the registry's store under the program's name): the desktop's
// settings for "Varnex"/"Kaviron", or an INI file of its own (tests).
class UserOptions {
public:
    UserOptions() = default;
    explicit UserOptions(QString iniFile) : m_iniFile(std::move(iniFile)) {}

    QString value(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    void setValue(const QString &section, const QString &key, const QString &value) const;

private:
    QString m_iniFile;
};

// "Show Tips at Startup" of section "Options": "1" or "0", default "1".
inline const QString kTipsSection = QStringLiteral("Options");
inline const QString kTipsKey = QStringLiteral("Show Tips at Startup");

} // namespace kav
