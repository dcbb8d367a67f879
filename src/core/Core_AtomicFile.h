// Files the program writes (saved games, replays) are written whole or not at all.
//
// A process killed mid-write, a full disk or a file-size limit must never leave a save cut short in
// place of a good one. So nothing writes its target directly: AtomicFile writes a temporary file
// beside the target (a dotfile, so the saves listings skip it), checks every write, the flush, the
// sync to disk and the close, and only then renames the temporary over the target in one step and
// syncs the folder, so that the rename itself survives a crash. Until that rename the target is
// untouched; after it, it holds everything that was written. Any failure before the rename removes
// the temporary and leaves the target as it was. Once the rename is done the file is written: a
// folder that cannot be synced after it (one the program may write but not read cannot even be
// opened) only puts a warning on the log (ReportWriteWarning), since the new file is in place.
//
// A process killed between the temporary's creation and the rename leaves the temporary behind
// (".<name>.<pid>-<n>.part"); it is never read. Its writer holds a lock on the temporary (flock, on
// the open file) from its creation until it is renamed or removed, and the lock goes with the
// process. The next AtomicFile of the same target tries the lock of each of the target's
// temporaries without waiting and removes those whose lock it takes: what a killed writer left.
// The pid in the name only keeps the names of two programs apart; it says nothing of whether the
// writer lives, since a container's program is pid 1 at every start, a writer of another pid
// namespace has a pid that means nothing here, and pids are taken again. A temporary of a save
// under way, in this process or another, and every file of another name stay.
//
// A write past a file-size limit fails like one on a full disk: programs that write files ignore
// SIGXFSZ from before main (Core_AtomicFile.cpp), which would otherwise end the process.
//
// WriteFileAtomically is the one way the program's writers use it: it fills the file, commits it
// and reports a failure once through the error path (Core_Error.h) before handing false back.
#pragma once

#include "core/Core_File.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace Core {

class AtomicFile : public WriteOnlyFile {
public:
    // Removes the target's temporaries that no writer holds, then creates its own beside path
    // (Windows-style, converted by ToSystemPath) and holds it. A refused path or a folder that
    // cannot take the temporary leaves the file failed, with the reason.
    explicit AtomicFile(const char* path);
    // Without a Commit that succeeded, the temporary goes and the target stays as it was.
    ~AtomicFile() override;

    bool HasFailed() const override;
    // A write that does not go through in full fails the file (with the system's reason); every
    // later write does nothing.
    void Write(const void* data, int count) override;
    // Written files are not read back: a read or a seek fails the file (WriteOnlyFile).

    // Flushes the temporary, syncs it to disk, closes it and renames it over the target, then
    // syncs the folder. True when the target now holds exactly the bytes written. Otherwise (the
    // file had failed, or a step up to the rename fails) the file fails with the reason, the
    // temporary is removed and the target is left as it was. A folder sync that fails after the
    // rename does not undo the save: it is reported as a warning ("warning: <target> was written,
    // but <why>") and the result is true; the new bytes may then not survive a power loss.
    [[nodiscard]] bool Commit();

private:
    void Discard();
    // Lets go of the temporary's lock.
    void ReleaseTemporary();

    std::string m_target;
    std::string m_temporary;
    std::string m_folder;
    // The temporary, held (locked) from its creation until it is renamed or removed.
    int m_descriptor = -1;
    std::FILE* m_stream = nullptr;
};

// Writes the file named path whole or not at all: write fills it, then it is committed. On failure
// the target is as it was, "cannot write <path>: <why>" is on the log (ReportWriteFailure, the path
// with '/'), error holds the reason and the result is false; error is not touched on success (a
// folder that could not be synced after the rename is a warning on the log, and a success).
bool WriteFileAtomically(const std::string& path, const std::function<void(File&)>& write, std::string& error);

} // namespace Core
