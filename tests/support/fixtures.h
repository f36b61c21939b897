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

    QString root() const { return m_ctx->paths.root(); }
    QString file(const QString &relative) const { return m_ctx->paths.file(relative); }

    AppContext &ctx() { return *m_ctx; }
    FixedClock &clock() { return m_clock; }
    ScriptedUi &ui() { return m_ui; }

    // Opens the install root; fails the current test when it cannot.
    AppContext &open();

    // A new context (as a new run has) on the folder `name` inside the temporary folder, which
    // becomes the install root; the old context goes, so nothing may still hold it.
    AppContext &useFolder(const QString &name);
    // A new context on the same install root, opened, as the program's next run has it; the old
    // context goes (its connections closed), so nothing may still hold it.
    AppContext &nextRun();

private:
    QTemporaryDir m_dir;
    FixedClock m_clock;
    ScriptedUi m_ui;
    std::unique_ptr<AppContext> m_ctx;
};

// Reads a whole file as bytes (empty when missing).
QByteArray readBytes(const QString &path);
void writeBytes(const QString &path, const QByteArray &bytes);

// A replacing write of `path` (writeFileAtomically) killed half way, as by kill -9: a child of
// the test writes it under a file-size limit and dies of it. The copy it left beside the file
// (empty and the test failed when it left none, or more than one).
QString copyOfKilledWrite(const QString &path);

} // namespace kav::test
