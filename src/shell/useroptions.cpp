/*
 * Reads and writes per-user options as "section/key" entries. It uses the desktop's native
 * settings store when no INI file was given, and that INI file otherwise. Each call opens its own
 * settings object and lets it go at once.
 */
#include "shell/useroptions.h"

#include <QSettings>

#include <memory>

namespace kav {

namespace {

std::unique_ptr<QSettings> open(const QString &iniFile)
{
    // An empty path means the platform's native per-user store under fixed organisation and
    // application names.
    if (iniFile.isEmpty())
        return std::make_unique<QSettings>(QStringLiteral("Varnex"), QStringLiteral("Kaviron"));
    return std::make_unique<QSettings>(iniFile, QSettings::IniFormat);
}

} // namespace

QString UserOptions::value(const QString &section, const QString &key, const QString &defaultValue) const
{
    return open(m_iniFile)->value(section + u'/' + key, defaultValue).toString();
}

void UserOptions::setValue(const QString &section, const QString &key, const QString &value) const
{
    // The settings object is destroyed at the end of this statement, which writes the value back
    // to its store.
    open(m_iniFile)->setValue(section + u'/' + key, value);
}

} // namespace kav
