/*
 * Registers once, as SQLite's default, a file system that copies the platform's and changes only
 * how subjournals open. Such a journal keeps its bytes in a growing memory block and moves them to
 * a temporary file of the platform's once a write would end past kSavepointJournalInMemory. Every
 * other open and call goes straight to the platform's file system. A write at offset 0 starts a
 * journal over, dropping any file and emptying the memory; close frees both.
 */
#include "core/savepointjournal.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace kav {

namespace {

// Set by install before registering; every forwarding function below reads it.
sqlite3_vfs *g_platform = nullptr; // the file system SQLite had by default
sqlite3_vfs g_vfs;                 // the same, with savepoint journals of its own

// A savepoint journal: bytes in memory, or, past the limit, a temporary file the platform's file
// system opens (and deletes when it is closed).
struct Journal {
    // First member, so the sqlite3_file SQLite hands over can be cast to the whole Journal;
    // szOsFile gives it room for all of it.
    sqlite3_file base;
    // The open flags, kept so the temporary file opens with the same ones.
    int flags = 0;
    unsigned char *data = nullptr;
    // The end of the furthest write; capacity is what data holds and never grows past
    // kSavepointJournalInMemory.
    sqlite3_int64 size = 0;
    sqlite3_int64 capacity = 0;
    // Non-null once the journal moved to a temporary file; from then on data is freed and every
    // read, write, truncate, sync, size and control call goes to this file.
    sqlite3_file *file = nullptr;
};

Journal *journal(sqlite3_file *f)
{
    return reinterpret_cast<Journal *>(f);
}

void closeFile(Journal *j)
{
    if (!j->file)
        return;
    // pMethods is null unless the platform's open set it, so a failed open is freed without being
    // closed.
    if (j->file->pMethods)
        j->file->pMethods->xClose(j->file);
    sqlite3_free(j->file);
    j->file = nullptr;
}

void freeMemory(Journal *j)
{
    sqlite3_free(j->data);
    j->data = nullptr;
    j->size = j->capacity = 0;
}

bool reserve(Journal *j, sqlite3_int64 bytes)
{
    if (bytes <= j->capacity)
        return true;
    // At least double the capacity and at least 64 KiB, capped at the in-memory limit: capacity 64
    // KiB and a write ending at byte 70000 grow to 128 KiB when the limit allows.
    const sqlite3_int64 want = std::min(std::max(bytes, std::max<sqlite3_int64>(j->capacity * 2, 64 * 1024)),
                                        kSavepointJournalInMemory);
    auto *grown = static_cast<unsigned char *>(sqlite3_realloc64(j->data, sqlite3_uint64(want)));
    if (!grown)
        return false;
    j->data = grown;
    j->capacity = want;
    return true;
}

// The journal outgrew memory: the bytes so far go to a temporary file, which takes every write
// until the journal is started over.
int moveToFile(Journal *j)
{
    auto *file = static_cast<sqlite3_file *>(sqlite3_malloc(g_platform->szOsFile));
    if (!file)
        return SQLITE_IOERR_NOMEM;
    // Zeroed so pMethods reads null if the open fails before setting it, which closeFile checks.
    std::memset(file, 0, size_t(g_platform->szOsFile));
    // Set before the open so that every failure below is cleaned up by closeFile.
    j->file = file;
    // A null name asks the platform for a temporary file of its choosing.
    int rc = g_platform->xOpen(g_platform, nullptr, file, j->flags, nullptr);
    // In pieces: the platform's file system writes at most 128 KiB at once and takes a longer
    // write for a full disk.
    constexpr sqlite3_int64 kPiece = 64 * 1024;
    // A 200 KiB journal goes out as writes of 64, 64, 64 and 8 KiB at offsets 0, 64, 128 and 192
    // KiB.
    for (sqlite3_int64 at = 0; rc == SQLITE_OK && at < j->size; at += kPiece)
        rc = file->pMethods->xWrite(file, j->data + at, int(std::min(kPiece, j->size - at)), at);
    // The memory is kept on failure, so the journal still holds its bytes and only the caller's
    // write fails.
    if (rc != SQLITE_OK) {
        closeFile(j);
        return rc;
    }
    freeMemory(j);
    return SQLITE_OK;
}

int journalClose(sqlite3_file *f)
{
    Journal *j = journal(f);
    closeFile(j);
    freeMemory(j);
    return SQLITE_OK;
}

int journalRead(sqlite3_file *f, void *out, int amount, sqlite3_int64 offset)
{
    Journal *j = journal(f);
    if (j->file)
        return j->file->pMethods->xRead(j->file, out, amount, offset);
    // Bytes held past offset, at most amount: a read past the end gets 0, a read across the end
    // gets the part held.
    const sqlite3_int64 have = std::clamp<sqlite3_int64>(j->size - offset, 0, amount);
    if (have > 0)
        std::memcpy(out, j->data + offset, size_t(have));
    if (have == amount)
        return SQLITE_OK;
    // The part not held is zero-filled and reported as a short read, as SQLite expects of a read
    // past the end.
    std::memset(static_cast<unsigned char *>(out) + have, 0, size_t(amount - have));
    return SQLITE_IOERR_SHORT_READ;
}

int journalWrite(sqlite3_file *f, const void *in, int amount, sqlite3_int64 offset)
{
    Journal *j = journal(f);
    // SQLite writes this journal front to back and starts it over at its beginning when no
    // savepoint is left that needs what it holds: nothing past a write at 0 is read again.
    if (offset == 0) {
        // Dropping the file here brings a restarted journal back to memory.
        closeFile(j);
        j->size = 0;
    }
    // Checked before any copy: a write that would end past the limit first moves the bytes so far
    // to the file, and then goes there itself.
    if (!j->file && offset + amount > kSavepointJournalInMemory) {
        if (const int rc = moveToFile(j); rc != SQLITE_OK)
            return rc;
    }
    if (j->file)
        return j->file->pMethods->xWrite(j->file, in, amount, offset);
    if (!reserve(j, offset + amount))
        return SQLITE_IOERR_NOMEM;
    // A gap between the end and the offset reads back as zeros.
    if (offset > j->size)
        std::memset(j->data + j->size, 0, size_t(offset - j->size));
    std::memcpy(j->data + offset, in, size_t(amount));
    // The end only grows here: a rewrite inside the bytes held keeps it.
    j->size = std::max(j->size, offset + amount);
    return SQLITE_OK;
}

int journalTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    Journal *j = journal(f);
    if (j->file)
        return j->file->pMethods->xTruncate(j->file, size);
    // Only the end moves; the block keeps its capacity for later writes, and a size past the end
    // changes nothing.
    j->size = std::min(j->size, size);
    return SQLITE_OK;
}

int journalSync(sqlite3_file *f, int flags)
{
    Journal *j = journal(f);
    // Bytes in memory have nothing to sync.
    return j->file ? j->file->pMethods->xSync(j->file, flags) : SQLITE_OK;
}

int journalFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    Journal *j = journal(f);
    if (j->file)
        return j->file->pMethods->xFileSize(j->file, size);
    *size = j->size;
    return SQLITE_OK;
}

// Every lock level is granted at once; the same function also serves as the unlock entry in
// kJournalMethods.
int journalLock(sqlite3_file *, int)
{
    return SQLITE_OK;
}

int journalCheckReservedLock(sqlite3_file *, int *out)
{
    *out = 0;
    return SQLITE_OK;
}

int journalFileControl(sqlite3_file *f, int op, void *arg)
{
    Journal *j = journal(f);
    // SQLITE_NOTFOUND tells SQLite that the control is not handled.
    return j->file ? j->file->pMethods->xFileControl(j->file, op, arg) : SQLITE_NOTFOUND;
}

int journalSectorSize(sqlite3_file *)
{
    // A fixed sector size, whether the bytes are in memory or in the file.
    return 4096;
}

int journalDeviceCharacteristics(sqlite3_file *)
{
    // No device characteristics are claimed.
    return 0;
}

// Version 1 methods: the shared-memory and memory-mapping entries stay null.
const sqlite3_io_methods kJournalMethods = {
    1,
    journalClose,
    journalRead,
    journalWrite,
    journalTruncate,
    journalSync,
    journalFileSize,
    journalLock,
    journalLock,
    journalCheckReservedLock,
    journalFileControl,
    journalSectorSize,
    journalDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int vfsOpen(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    // Only subjournals are taken here; every other file opens on the platform's file system, into
    // the same slot SQLite reserved.
    if (!(flags & SQLITE_OPEN_SUBJOURNAL))
        return g_platform->xOpen(g_platform, name, f, flags, outFlags);
    Journal *j = journal(f);
    // No allocation: the Journal lives in the slot SQLite reserved from szOsFile, cleared so data
    // and file start null.
    std::memset(static_cast<void *>(j), 0, sizeof(Journal));
    j->flags = flags;
    j->base.pMethods = &kJournalMethods;
    // The flags are reported back as given.
    if (outFlags)
        *outFlags = flags;
    return SQLITE_OK;
}

// Everything but the opening of a savepoint journal is the platform's, called with its own
// description (it keeps its state there).
int vfsDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    return g_platform->xDelete(g_platform, name, syncDir);
}
int vfsAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    return g_platform->xAccess(g_platform, name, flags, out);
}
int vfsFullPathname(sqlite3_vfs *, const char *name, int n, char *out)
{
    return g_platform->xFullPathname(g_platform, name, n, out);
}
void *vfsDlOpen(sqlite3_vfs *, const char *name)
{
    return g_platform->xDlOpen(g_platform, name);
}
void vfsDlError(sqlite3_vfs *, int n, char *out)
{
    g_platform->xDlError(g_platform, n, out);
}
using DlSymbol = void (*)();
DlSymbol vfsDlSym(sqlite3_vfs *, void *handle, const char *symbol)
{
    return g_platform->xDlSym(g_platform, handle, symbol);
}
void vfsDlClose(sqlite3_vfs *, void *handle)
{
    g_platform->xDlClose(g_platform, handle);
}
int vfsRandomness(sqlite3_vfs *, int n, char *out)
{
    return g_platform->xRandomness(g_platform, n, out);
}
int vfsSleep(sqlite3_vfs *, int micro)
{
    return g_platform->xSleep(g_platform, micro);
}
int vfsCurrentTime(sqlite3_vfs *, double *out)
{
    return g_platform->xCurrentTime(g_platform, out);
}
int vfsGetLastError(sqlite3_vfs *, int n, char *out)
{
    // With no xGetLastError on the platform, 0 is reported.
    return g_platform->xGetLastError ? g_platform->xGetLastError(g_platform, n, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out)
{
    return g_platform->xCurrentTimeInt64(g_platform, out);
}
int vfsSetSystemCall(sqlite3_vfs *, const char *name, sqlite3_syscall_ptr call)
{
    return g_platform->xSetSystemCall(g_platform, name, call);
}
sqlite3_syscall_ptr vfsGetSystemCall(sqlite3_vfs *, const char *name)
{
    return g_platform->xGetSystemCall(g_platform, name);
}
const char *vfsNextSystemCall(sqlite3_vfs *, const char *name)
{
    return g_platform->xNextSystemCall(g_platform, name);
}

void install()
{
    // The default file system at the time of the first call.
    sqlite3_vfs *platform = sqlite3_vfs_find(nullptr);
    // Only a file system of the current shape can be stood in for.
    if (!platform || platform->iVersion < 3 || !platform->xCurrentTimeInt64 || !platform->xSetSystemCall)
        return;
    g_platform = platform;
    // A copy keeps the version, path length and every other field as the platform's; each function
    // is then replaced by a forward that passes g_platform instead of this copy.
    g_vfs = *platform;
    g_vfs.pNext = nullptr;
    g_vfs.zName = "kaviron";
    g_vfs.pAppData = nullptr;
    // One slot serves both the platform's files and a Journal, so it takes the larger of the two.
    g_vfs.szOsFile = std::max<int>(platform->szOsFile, int(sizeof(Journal)));
    g_vfs.xOpen = vfsOpen;
    g_vfs.xDelete = vfsDelete;
    g_vfs.xAccess = vfsAccess;
    g_vfs.xFullPathname = vfsFullPathname;
    g_vfs.xDlOpen = vfsDlOpen;
    g_vfs.xDlError = vfsDlError;
    g_vfs.xDlSym = vfsDlSym;
    g_vfs.xDlClose = vfsDlClose;
    g_vfs.xRandomness = vfsRandomness;
    g_vfs.xSleep = vfsSleep;
    g_vfs.xCurrentTime = vfsCurrentTime;
    g_vfs.xGetLastError = vfsGetLastError;
    g_vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    g_vfs.xSetSystemCall = vfsSetSystemCall;
    g_vfs.xGetSystemCall = vfsGetSystemCall;
    g_vfs.xNextSystemCall = vfsNextSystemCall;
    // The 1 makes it the default, so connections opened after this use it without naming it.
    sqlite3_vfs_register(&g_vfs, 1);
}

} // namespace

void useSavepointJournalInMemory()
{
    // call_once installs once across repeated or concurrent calls; a platform of another shape
    // leaves nothing registered, and later calls do nothing.
    static std::once_flag once;
    std::call_once(once, install);
}

} // namespace kav
