#pragma once

#include "core/clock.h"
#include "core/context.h"
#include "support/scriptedui.h"

#include <QTemporaryDir>

#include <memory>

namespace kav::test {

// A fresh install root in a temporary folder, with a fixed clock and a scripted user interface.
// `open()` creates the folders, the database and the settings as the program's first start does.
class TempRoot {
public:
    explicit TempRoot(QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)));

    QString root() const { return m_dir.path(); }
    QString file(const QString &relative) const { return m_dir.filePath(relative); }

    AppContext &ctx() { return *m_ctx; }
    FixedClock &clock() { return m_clock; }
    ScriptedUi &ui() { return m_ui; }

    // Opens the install root; fails the current test when it cannot.
    AppContext &open();

private:
    QTemporaryDir m_dir;
    FixedClock m_clock;
    ScriptedUi m_ui;
    std::unique_ptr<AppContext> m_ctx;
};

// Reads a whole file as bytes (empty when missing).
QByteArray readBytes(const QString &path);
void writeBytes(const QString &path, const QByteArray &bytes);

} // namespace kav::test
