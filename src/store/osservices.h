#pragma once

#include <QString>

namespace kav {

// A program file carries its version as a marker in its bytes: the prefix below followed by four
// numbers "a.b.c.d" and a NUL. Another program file's version is read from it without running it.
inline constexpr char kFileVersionMarker[] = "KavironFileVersion=";

// Embeds the marker in the program that uses it, e.g. KAVIRON_EMBED_FILE_VERSION("1.1.0.159").
#define KAVIRON_EMBED_FILE_VERSION(version)                                                        \
    [[gnu::used]] static const char kavironEmbeddedFileVersion[] = "KavironFileVersion=" version

// The file's version "a.b.c.d" (each part 0..65535, in decimal), or empty text when the file has
// no marker or cannot be read.
QString GetFileVersion(const QString &path);

} // namespace kav
