#pragma once

#include <QString>

namespace kav {

class AppContext;

// The version number of a version text "a.b.c.d": 1000 a + 100 b + 10 c + d. A missing or
// non-numeric part counts 0; a fifth part and beyond do not count.
int VersionNumber(const QString &version);

// The running program's version text `strAppVersion` from its build version "major.minor.revision":
// major, ".", minor, ".0.", revision ("1.1.159" gives "1.1.0.159").
QString AppVersionText(const QString &buildVersion);
// The running program's number: 1000 major + 100 minor + revision.
int AppVersionNumber(const QString &buildVersion);

// The checksum file that must stand beside an update file: its name with ".sha256" added,
// holding the file's SHA-256 in hexadecimal (as sha256sum writes it).
QString ChecksumFileFor(const QString &updateFile);

// The program-file update at the log-in: finds the update file ("[MonthlyUpdatePath]", else one the
// user chooses), compares its version with the running one and, when the user agrees, puts it in
// place of the program file that runs (the context's `programFile`).
class ProgramUpdate {
public:
    // `buildVersion` is the running program's "major.minor.revision".
    ProgramUpdate(AppContext &ctx, QString buildVersion);

    enum class Outcome {
        NoFile,    // none found or chosen (told)
        NoOffer,   // not newer (or equal without `offerWhenEqual`), or installed already
        Declined,  // the user said No
        Refused,   // the file failed its checksum or could not be installed (told)
        Installed, // the new program file is in place: the program ends now
    };

    Outcome CheckProgramUpdate(bool offerWhenEqual);

    QString strAppVersion() const { return m_appVersion; }

    // Replaces the program file that runs by `updateFile`, but only when the update's checksum file
    // matches what is installed; written beside the program file under a temporary name and
    // renamed over it, so the program file is never half-written. When this user may not replace
    // it, the reason says where the update must go. False with the reason.
    bool InstallProgramFile(const QString &updateFile, QString *error = nullptr);

private:
    QString findUpdateFile();

    AppContext &m_ctx;
    QString m_buildVersion;
    QString m_appVersion;
};

} // namespace kav
