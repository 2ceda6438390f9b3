/*
 * Tests TDataFiles, which for a base path makes or reads a data folder holding a recent-document
 * list (MruFiles.data) and a picture cache (Cache/Index.data with Fci* files), and takes the lock
 * file Corvanith.lock that decides whether this instance owns the folder. The fixture gives each
 * test an empty temporary base and opens captures the way the program does: a cache entry under
 * the capture's location first, then the list entry. The tests check that list and cache stay in
 * step through saving, loading, clearing and eviction, and that exactly one instance owns the
 * folder. They also check how leftovers at the lock's path are taken over, cleared or reported,
 * including from a helper run of this same binary as another user. The last tests cover a failed
 * save and the process-wide instance.
 */
#include "io/settings.h"

#include "helperprocess.h"
#include "residentmemory.h"

#include "graphics/errors.h"
#include "graphics/surface.h"
#include "io/filecache.h"
#include "io/mrulist.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Corvanith;
using namespace Corvanith::Settings;
using Corvanith::Document::TCorvDocumentSource;
using Corvanith::Document::TCorvDocumentSourceKind;

// The location carries the number, so each number gives its own cache key and list entry, and the
// same number always gives the same key.
TCorvDocumentSource Capture(int Number)
{
    TCorvDocumentSource source;
    source.Kind = TCorvDocumentSourceKind::dskScreenshot;
    source.Location = QStringLiteral("screenshot://today/%1").arg(Number);
    return source;
}

class DataFolderTest : public testing::Test {
protected:
    // Ends with a slash, as ApplicationDataPath is compared against it and file names are appended
    // to it directly.
    QString Folder() const { return FDir.path() + QStringLiteral("/Corvanith/"); }

    // Opens a capture the way the program does: its picture goes to the
    // cache, the document to the recent list.
    void Open(TDataFiles& Files, int Number) const
    {
        {
            // The stream lives only in this inner scope, so it is released before the document
            // enters the list.
            const auto stream = Files.FileCache().OpenEntry(Capture(Number).Location);
            stream->WriteBuffer("png", 3);
        }
        // Every capture gets the fixture's one picture.
        Files.MruList().Add(Capture(Number), *FPicture);
    }
    static QString CacheFile(TDataFiles& Files, int Number)
    {
        // Find gives null for a key not in the cache; the empty name returned then makes
        // QFileInfo::exists false instead of crashing.
        const auto* item = Files.FileCache().Find(Capture(Number).Location);
        return item != nullptr ? item->FileName() : QString();
    }

    // Removed with the fixture, so each test starts from an empty base folder.
    QTemporaryDir FDir;
    // A small filled surface, shared by all captures.
    const std::unique_ptr<Graphics::TCorvSurface> FPicture = Graphics::TCorvSurface::CreateFilled(20, 20, 0xFF808080);
};

TEST_F(DataFolderTest, FirstRunMakesTheFoldersAndWritesEmptyFiles)
{
    // Construction alone makes the data folder and its Cache folder; nothing is written yet.
    TDataFiles files(FDir.path());
    EXPECT_EQ(files.ApplicationDataPath(), Folder());
    EXPECT_EQ(files.CachePath(), Folder() + QStringLiteral("Cache/"));
    EXPECT_TRUE(QFileInfo(files.CachePath()).isDir());
    EXPECT_EQ(files.MruList().GetCount(), 0);
    EXPECT_EQ(files.FileCache().Count(), 0);
    files.Save();
    for (const QString& name : {files.MruFileName(), files.IndexFileName()}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        // An empty list and an empty index are both saved as the same 8 bytes; later tests take a
        // size above 8 to mean something was stored.
        EXPECT_EQ(file.readAll(), QByteArray("\1\0\0\0\0\0\0\0", 8)) << name.toStdString();
    }
}

TEST_F(DataFolderTest, FoldersDeletedMeanwhileAreMadeAgainAtSaving)
{
    // The folder is removed after construction, so Save must make the path again itself.
    TDataFiles files(FDir.path());
    ASSERT_TRUE(QDir(Folder()).removeRecursively());
    files.Save();
    EXPECT_TRUE(QFileInfo::exists(files.MruFileName()));
    EXPECT_TRUE(QFileInfo::exists(files.IndexFileName()));
}

TEST_F(DataFolderTest, PicturesGoWithTheirRecentEntries)
{
    TDataFiles files(FDir.path());
    // Eight opens into a list that keeps seven: the eighth pushes capture 1 out, and its picture
    // leaves the cache with it.
    for (int i = 1; i <= 8; ++i)
        Open(files, i);
    EXPECT_FALSE(files.FileCache().Contains(Capture(1).Location));
    const QString eighth = CacheFile(files, 8);
    // Reopening a listed capture reuses its cache entry, so the picture file name must not change.
    Open(files, 8); // opened again: same entry, same picture
    EXPECT_EQ(CacheFile(files, 8), eighth);
    EXPECT_TRUE(QFileInfo::exists(eighth));

    // Clearing the list takes every picture with it, both the index entries and the files on disk.
    files.MruList().Clear();
    EXPECT_EQ(files.FileCache().Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(eighth));
}

TEST_F(DataFolderTest, EntriesDroppedWhileLoadingKeepTheirPictures)
{
    {
        TDataFiles files(FDir.path());
        for (int i = 1; i <= 7; ++i)
            Open(files, i);
        files.Save();
    }
    // A list file longer than the capacity, as an older run might leave it.
    {
        // A list of capacity 10 is used to write the file, so it can hold more entries than
        // TDataFiles keeps.
        IO::TCorvMruList longer(10, Folder() + QStringLiteral("MruFiles.data"));
        longer.Add(Capture(8), *FPicture);
        longer.Add(Capture(9), *FPicture);
        longer.SaveToFile(Folder() + QStringLiteral("MruFiles.data"));
    }
    TDataFiles files(FDir.path());
    // Loading cuts the list to seven, yet all seven cached pictures stay, capture 1's file among
    // them.
    EXPECT_EQ(files.MruList().GetCount(), 7);
    EXPECT_EQ(files.FileCache().Count(), 7);
    EXPECT_TRUE(QFileInfo::exists(CacheFile(files, 1)));
}

TEST_F(DataFolderTest, UnreadableFilesStartEmptyAndAreNotReplaced)
{
    // Folders in their place: the files exist but cannot be opened.
    ASSERT_TRUE(QDir().mkpath(Folder() + QStringLiteral("MruFiles.data")));
    ASSERT_TRUE(QDir().mkpath(Folder() + QStringLiteral("Cache/Index.data")));
    TDataFiles files(FDir.path());
    EXPECT_EQ(files.MruList().GetCount(), 0);
    EXPECT_EQ(files.FileCache().Count(), 0);
    Open(files, 1);
    // Saving must neither throw nor replace the folders, which stand for data it could not read.
    EXPECT_NO_THROW(files.Save());
    EXPECT_TRUE(QFileInfo(Folder() + QStringLiteral("MruFiles.data")).isDir());
    EXPECT_TRUE(QFileInfo(Folder() + QStringLiteral("Cache/Index.data")).isDir());
}

TEST_F(DataFolderTest, RunsWithAnUnreadableFileLeaveNoPicturesBehind)
{
    // Either file unreadable: three runs of three captures each must not
    // leave pictures that no saved list can ever reach or remove.
    for (const QString& unreadable : {QStringLiteral("MruFiles.data"), QStringLiteral("Cache/Index.data")}) {
        SCOPED_TRACE(unreadable.toStdString());
        // Each pass starts from nothing, so the two unreadable files are tested apart.
        ASSERT_TRUE(QDir(Folder()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Folder() + unreadable));
        for (int run = 0; run < 3; ++run) {
            TDataFiles files(FDir.path());
            for (int i = 1; i <= 3; ++i)
                Open(files, run * 3 + i);
            files.Save();
        }
        TDataFiles files(FDir.path());
        // The last run clears whatever list it could load; if any picture survives in the Fci*
        // files, an earlier run left it unreachable.
        files.MruList().Clear();
        EXPECT_EQ(files.FileCache().Count(), 0);
        EXPECT_EQ(QDir(files.CachePath()).entryList({QStringLiteral("Fci*")}, QDir::Files), QStringList());
    }
}

TEST_F(DataFolderTest, APictureNoSavedEntryReachesGoesAtTheEnd)
{
    {
        TDataFiles files(FDir.path());
        Open(files, 1);
        // A cache entry that no list entry refers to; its temporary stream is released at the end
        // of this statement.
        files.FileCache().OpenEntry(QStringLiteral("http://example.com/never-opened.png"))->WriteBuffer("gif", 3);
        files.Save();
    }
    TDataFiles next(FDir.path());
    // The unreferenced picture is gone by the next run: one index entry and one file remain, both
    // capture 1's.
    ASSERT_EQ(next.FileCache().Count(), 1);
    EXPECT_EQ(next.FileCache().Item(0).Key(), Capture(1).Location);
    EXPECT_EQ(QDir(next.CachePath()).entryList({QStringLiteral("Fci*")}, QDir::Files).size(), 1);
}

TEST_F(DataFolderTest, ASecondOwnerOfTheFolderChangesNothingStored)
{
    {
        TDataFiles earlier(FDir.path());
        // The stored state both later instances start from: capture 0 alone.
        Open(earlier, 0);
        earlier.Save();
    }
    TDataFiles first(FDir.path());
    EXPECT_TRUE(first.OwnsFolder());
    const QString kept = CacheFile(first, 0);
    {
        TDataFiles second(FDir.path());
        EXPECT_FALSE(second.OwnsFolder());
        // Not owning because another instance holds the lock is not a failure, so LockFailure
        // stays empty.
        EXPECT_EQ(second.LockFailure(), QString());
        // The second instance still loads the stored list.
        ASSERT_EQ(second.MruList().GetCount(), 1);
        Open(first, 1);
        Open(first, 2);
        Open(first, 3);
        Open(second, 4);
        Open(second, 5);
        // Leaving the second list, the first one's picture stays; the second
        // one's own pictures go.
        second.MruList().Clear();
        EXPECT_TRUE(QFileInfo::exists(kept));
        Open(second, 6);
        // Saving as a non-owner must store nothing.
        second.Save();
    }
    first.Save();
    TDataFiles next(FDir.path());
    // Only the first instance's list survives: its captures 0 to 3, none of the second's.
    ASSERT_EQ(next.MruList().GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
        // Entries come newest first, so item 0 is capture 3 and item 3 is capture 0.
        EXPECT_EQ(next.MruList().GetItem(i).Source().Location, Capture(3 - i).Location);
        EXPECT_TRUE(QFileInfo::exists(CacheFile(next, 3 - i))) << i;
    }
    // Four picture files: those of captures 4, 5 and 6 went with the second list.
    EXPECT_EQ(QDir(next.CachePath()).entryList({QStringLiteral("Fci*")}, QDir::Files).size(), 4);
}

// A lock file as a run that ended without unlocking leaves it: Qt's form is
// the process id, the program's name and the host name, a line each.
QByteArray LockNaming(qint64 Pid)
{
    return QByteArray::number(Pid) + '\n' + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() +
           '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
}

void WriteLock(const QString& Folder, const QByteArray& Content, const QDateTime& Modified)
{
    // Tests remove the whole folder before a lock is written, so the path is made here first.
    ASSERT_TRUE(QDir().mkpath(Folder));
    QFile lock(Folder + QStringLiteral("Corvanith.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    ASSERT_EQ(lock.write(Content), Content.size());
    ASSERT_TRUE(lock.flush());
    // Backdating the file makes the lock look old; the tests pass an hour before now.
    ASSERT_TRUE(lock.setFileTime(Modified, QFileDevice::FileModificationTime));
}

// The id of a process that has ended.
qint64 GonePid()
{
    // The pid of a finished process names no living one unless the system has reused it.
    QProcess gone;
    gone.start(QStringLiteral("true"), QStringList());
    gone.waitForStarted();
    const qint64 pid = gone.processId();
    gone.waitForFinished();
    return pid;
}

TEST_F(DataFolderTest, ALockNoLivingInstanceHoldsIsTakenOver)
{
    QProcess other;
    // A living process running another program, alive for longer than the loop takes; it is killed
    // at the end.
    other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(other.waitForStarted());
    const qint64 gonePid = GonePid();
    const QDateTime crashed = QDateTime::currentDateTime().addSecs(-3600);
    const struct {
        const char* Kind;
        QByteArray Content;
        QDateTime Modified;
    } leftovers[] = {
        {"empty", QByteArray(), crashed},
        {"empty, just now", QByteArray(), QDateTime::currentDateTime()},
        {"garbage", QByteArray("\x07\xFFzz\n\n", 6), crashed},
        {"this process", LockNaming(QCoreApplication::applicationPid()), crashed},
        {"another program's process", LockNaming(other.processId()), crashed},
        {"a process that is gone", LockNaming(gonePid), crashed},
    };
    for (const auto& leftover : leftovers) {
        SCOPED_TRACE(leftover.Kind);
        // Removing the folder first means each case starts with only its own lock file.
        ASSERT_TRUE(QDir(Folder()).removeRecursively());
        WriteLock(Folder(), leftover.Content, leftover.Modified);
        {
            TDataFiles files(FDir.path());
            EXPECT_TRUE(files.OwnsFolder());
            Open(files, 1);
            files.Save();
        }
        TDataFiles next(FDir.path());
        // The next instance owns as well, so the first released the lock when it was destroyed,
        // and both found what had been saved.
        EXPECT_TRUE(next.OwnsFolder());
        EXPECT_EQ(next.MruList().GetCount(), 1);
        EXPECT_EQ(next.FileCache().Count(), 1);
    }
    other.kill();
    other.waitForFinished();
}

TEST_F(DataFolderTest, InstancesStartingTogetherOverALeftLockHaveOneOwner)
{
    constexpr int Instances = 6;
    const QDateTime crashed = QDateTime::currentDateTime().addSecs(-3600);
    for (const QByteArray& content : {QByteArray(), LockNaming(QCoreApplication::applicationPid())}) {
        // Ten rounds per content, as a race between takeovers may show only now and then.
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(QDir(Folder()).removeRecursively());
            WriteLock(Folder(), content, crashed);
            // The instances are kept until counted, so none can release the lock and let another
            // take it.
            std::vector<std::unique_ptr<TDataFiles>> files(Instances);
            std::latch start(Instances);
            std::vector<std::thread> threads;
            for (auto& instance : files)
                threads.emplace_back([&] {
                    // The latch lets all six threads go together, so the constructors race on the
                    // same leftover lock.
                    start.arrive_and_wait();
                    instance = std::make_unique<TDataFiles>(FDir.path());
                });
            for (auto& thread : threads)
                thread.join();
            // Exactly one instance may own, not zero and not more.
            EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const auto& f) { return f->OwnsFolder(); }), 1);
        }
    }
}

// Things another tool or a bad restore can leave where the lock belongs.
// None may keep the program waiting or from saving its list; what cannot be
// cleared is said, and stays as it was.
TEST_F(DataFolderTest, WhatLiesInTheLocksPlaceIsClearedOrReported)
{
    const QString lockName = Folder() + QStringLiteral("Corvanith.lock");
    const struct {
        const char* Kind;
        std::function<bool()> Make;
        bool Cleared;
    } places[] = {
        {"a folder", [&] { return QDir().mkdir(lockName); }, true},
        {"a sparse file of 2 GB without a line end",
         [&] {
             QFile file(lockName);
             // Just over 2 GiB without writing data; reading it whole to find a line end would
             // show in the peak check below.
             return file.open(QIODevice::WriteOnly) && file.resize((qint64(2) << 30) + 1);
         },
         true},
        {"a named pipe", [&] { return ::mkfifo(QFile::encodeName(lockName).constData(), 0600) == 0; }, true},
        {"a dangling link", [&] { return QFile::link(Folder() + QStringLiteral("gone"), lockName); }, true},
        {"a link to a named pipe",
         [&] {
             const QString pipe = FDir.path() + QStringLiteral("/pipe");
             return ::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0 && QFile::link(pipe, lockName);
         },
         true},
        {"a folder with a file in it",
         [&] {
             // The only case that is not cleared: a folder that is not empty cannot be removed.
             return QDir().mkpath(lockName) && QFile(lockName + QStringLiteral("/kept")).open(QIODevice::WriteOnly);
         },
         false},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.Kind);
        ASSERT_TRUE(QDir(Folder()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Folder()));
        ASSERT_TRUE(place.Make());
        // The peak resident size is reset so that only what the constructor uses counts against
        // the 64 MiB limit.
        Testing::ResetResidentPeak();
        const int64_t before = Testing::ResidentBytes();
        {
            TDataFiles files(FDir.path());
            // The check only runs where resident memory can be read; VmHWM is the peak resident
            // set.
            if (Testing::ResidentMemoryTells) {
                EXPECT_LT(Testing::ResidentBytes("VmHWM:") - before, int64_t(64) << 20);
            }
            EXPECT_EQ(files.OwnsFolder(), place.Cleared);
            if (place.Cleared) {
                EXPECT_EQ(files.LockFailure(), QString());
            } else {
                // The report must name the lock's path.
                EXPECT_TRUE(files.LockFailure().contains(lockName)) << files.LockFailure().toStdString();
            }
            Open(files, 1);
            files.Save();
        }
        TDataFiles next(FDir.path());
        EXPECT_EQ(next.OwnsFolder(), place.Cleared);
        // Where the lock cannot be cleared no run owns, so the first run's Save stored nothing and
        // the next list is empty.
        EXPECT_EQ(next.MruList().GetCount(), place.Cleared ? 1 : 0);
        if (!place.Cleared) {
            EXPECT_TRUE(QFileInfo::exists(lockName + QStringLiteral("/kept")));
        }
    }
}

// The helper as another user: it opens the data folder below Arguments[0],
// opens one capture and saves, and tells whether it owned the folder and
// what it said about the lock.
int OpenDataFolder(const QStringList& Arguments)
{
    // Arguments[0] is the base folder that Start passes on the command line.
    TDataFiles files(Arguments.value(0));
    {
        const auto stream = files.FileCache().OpenEntry(Capture(1).Location);
        stream->WriteBuffer("png", 3);
    }
    // The temporary surface lives until the end of this statement, long enough for Add.
    files.MruList().Add(Capture(1), *Graphics::TCorvSurface::CreateFilled(20, 20, 0xFF808080));
    files.Save();
    // Two lines: owner or second, then the lock report, an empty line when there is none.
    std::printf("%s\n%s\n", files.OwnsFolder() ? "owner" : "second", qPrintable(files.LockFailure()));
    return 0;
}

// Registered under the name that Start puts into the helper variable.
const bool OpenDataFolderRegistered = RegisterHelperProcess(QStringLiteral("OpenDataFolder"), &OpenDataFolder);

// A user of the data folder: this process's own, or, as root, "nobody", for
// whom the fixture's folders are made.
struct TFolderUser {
    uid_t Uid;
    gid_t Gid;
    // True only when the helper runs as another user; it decides whether files are chowned and
    // privileges dropped.
    bool Other;
};

class DataFolderUserTest : public DataFolderTest {
protected:
    static std::optional<TFolderUser> Nobody()
    {
        const passwd* user = ::getpwnam("nobody");
        // Only the effective root can chown files and switch the helper to another user; otherwise
        // callers skip or run as themselves.
        if (::geteuid() != 0 || user == nullptr)
            return std::nullopt;
        return TFolderUser{user->pw_uid, user->pw_gid, true};
    }

    // The data folder made afresh with its cache, all the user's but the
    // data folder itself when it is not Writable.
    void MakeFolders(const TFolderUser& User, bool Writable) const
    {
        const QByteArray folder = QFile::encodeName(Folder());
        ASSERT_TRUE(QDir(Folder()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Folder() + QStringLiteral("Cache")));
        if (!User.Other) {
            // For this process's own user, 0500 leaves the data folder readable and enterable, but
            // nothing can be made or removed in it.
            ASSERT_EQ(::chmod(folder.constData(), Writable ? 0700 : 0500), 0);
            return;
        }
        // The base folder is the helper's HOME, so it goes to the user too.
        ASSERT_EQ(::chown(QFile::encodeName(FDir.path()).constData(), User.Uid, User.Gid), 0);
        ASSERT_EQ(::chown((folder + "Cache").constData(), User.Uid, User.Gid), 0);
        if (Writable) {
            // Without this chown the data folder stays root's, so the other user cannot write in
            // it.
            ASSERT_EQ(::chown(folder.constData(), User.Uid, User.Gid), 0);
        }
    }

    // A file of the user's.
    static bool MakeFile(const QByteArray& Name, const QByteArray& Content, const TFolderUser& User, mode_t Mode)
    {
        QFile file(QString::fromLocal8Bit(Name));
        // The mode is set last, after writing and chown, so a mode such as 0 or 0400 never stops
        // the write; the first failed step makes the result false.
        return file.open(QIODevice::WriteOnly) && file.write(Content) == Content.size() && file.flush() &&
               (!User.Other || ::chown(Name.constData(), User.Uid, User.Gid) == 0) &&
               ::chmod(Name.constData(), Mode) == 0;
    }

    // A lock of the user's that a process now gone left an hour ago.
    bool StaleLock(const TFolderUser& User) const
    {
        WriteLock(Folder(), LockNaming(GonePid()), QDateTime::currentDateTime().addSecs(-3600));
        // ASSERTs in WriteLock return only from WriteLock, so its failure is read here through
        // HasFatalFailure.
        return !HasFatalFailure() &&
               (!User.Other ||
                ::chown(QFile::encodeName(Folder() + QStringLiteral("Corvanith.lock")).constData(), User.Uid,
                        User.Gid) == 0);
    }

    // The program's start on this folder as the user, in a process of its
    // own: whether it owned the folder and what it said about the lock. The
    // time-out only keeps a start that never ends from hanging the run.
    void Start(const TFolderUser& User, QStringList& Told) const
    {
        QProcess other;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The helper variable makes the started binary run OpenDataFolder instead of the tests.
        environment.insert(HelperProcessVariable, QStringLiteral("OpenDataFolder"));
        environment.insert(QStringLiteral("HOME"), FDir.path());
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        other.setProcessEnvironment(environment);
        if (User.Other) {
            // Runs in the child before the program starts: groups, then gid, then uid, as once the
            // uid is dropped the rest can no longer be changed; any failure exits with 99, which
            // the exit code check catches.
            other.setChildProcessModifier([User] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(User.Gid) != 0 || ::setuid(User.Uid) != 0)
                    ::_exit(99);
            });
        }
        other.start(QCoreApplication::applicationFilePath(), {FDir.path()});
        // 15 seconds at most; a start still waiting by then counts as blocked.
        const bool ended = other.waitForFinished(15000);
        if (!ended) {
            other.kill();
            other.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the start did not end";
        // The helper's output ends with a newline, so the split gives its two lines plus an empty
        // last item.
        Told = QString::fromLocal8Bit(other.readAllStandardOutput()).split(u'\n');
        ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
        ASSERT_GE(Told.size(), 2);
    }
};

TEST_F(DataFolderUserTest, AnUnreadableLockIsTakenOverWhenItIsTheUsersOwn)
{
    const std::optional<TFolderUser> user = Nobody();
    if (!user)
        GTEST_SKIP() << "Making another user's lock file needs root";
    const QByteArray folder = QFile::encodeName(Folder());
    const QByteArray lockName = folder + "Corvanith.lock";
    // A read-only file of the user's own outside the data folder.
    const QByteArray document = QFile::encodeName(FDir.path()) + "/document";
    const QByteArray documentContent("written once\n");
    // A root-owned "other" user with nobody's group, for a lock that is not the user's.
    const TFolderUser root{0, user->Gid, true};
    // A read-only file of the user's, hard linked at the lock's name: taking over may remove only
    // that name, never change the file.
    const auto hardLink = [&] {
        return MakeFile(document, documentContent, *user, 0400) &&
               ::link(document.constData(), lockName.constData()) == 0;
    };
    const struct {
        const char* Kind;
        bool FolderWritable;
        // What lies in the lock's place.
        std::function<bool()> Make;
        bool Cleared;
    } locks[] = {
        {"the user's own", true, [&] { return MakeFile(lockName, QByteArray(), *user, 0); }, true},
        {"another user's", true, [&] { return MakeFile(lockName, QByteArray(), root, 0); }, false},
        {"a hard link to a read-only file of the user's own", true, hardLink, true},
        // In a folder the user cannot write nothing can be cleared, whatever
        // lies there, and that is said at once.
        {"none, in a folder the user cannot write", false, [] { return true; }, false},
        {"a lock left by a process that is gone, in a folder the user cannot write", false,
         [&] { return StaleLock(*user); }, false},
        {"a hard link, in a folder the user cannot write", false, hardLink, false},
        {"a link, in a folder the user cannot write",
         false,
         [&] {
             return MakeFile(document, documentContent, *user, 0400) &&
                    ::symlink(document.constData(), lockName.constData()) == 0;
         },
         false},
    };
    for (const auto& lock : locks) {
        SCOPED_TRACE(lock.Kind);
        // Each case starts without the document, so MakeFile and the links make it afresh.
        QFile::remove(QString::fromLocal8Bit(document));
        MakeFolders(*user, lock.FolderWritable);
        ASSERT_TRUE(lock.Make());
        QStringList told;
        Start(*user, told);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(told[0], lock.Cleared ? QStringLiteral("owner") : QStringLiteral("second"));
        if (lock.Cleared) {
            EXPECT_EQ(told[1], QString());
        } else {
            EXPECT_TRUE(told[1].contains(QString::fromLocal8Bit(lockName))) << told[1].toStdString();
        }
        // The list is saved only by an owner, so its file exists exactly when the lock was
        // cleared.
        EXPECT_EQ(QFileInfo::exists(Folder() + QStringLiteral("MruFiles.data")), lock.Cleared);
        // Only the lock's name went; the document is as it was.
        struct stat kept {};
        // Cases that made no document skip these checks.
        if (::stat(document.constData(), &kept) == 0) {
            // Only the permission bits are compared, 07777 masking off the file type.
            EXPECT_EQ(kept.st_mode & 07777, 0400u);
            EXPECT_EQ(kept.st_uid, user->Uid);
            QFile documentFile(QString::fromLocal8Bit(document));
            ASSERT_TRUE(documentFile.open(QIODevice::ReadOnly));
            EXPECT_EQ(documentFile.readAll(), documentContent);
        }
    }
}

// Qt judges what lies at the lock's removal guard by reading it, also for a
// lock left behind that it removes itself: a pipe there must neither keep
// the start waiting nor keep the list from being saved.
TEST_F(DataFolderUserTest, APipeAtTheRemovalGuardNeverBlocksTheStart)
{
    // As root the helper runs as nobody; otherwise it runs as this process's user with no
    // privilege change.
    const TFolderUser user = Nobody().value_or(TFolderUser{::geteuid(), ::getegid(), false});
    const QByteArray folder = QFile::encodeName(Folder());
    const QByteArray lockName = folder + "Corvanith.lock";
    // The removal guard's name: the lock's name with ".rmlock" added.
    const QByteArray guardName = lockName + ".rmlock";
    const QByteArray pipe = QFile::encodeName(FDir.path()) + "/pipe";
    const QByteArray document = QFile::encodeName(FDir.path()) + "/document";
    const auto staleLock = [&] { return StaleLock(user); };
    const auto makePipe = [&](const QByteArray& Name) {
        return ::mkfifo(Name.constData(), 0600) == 0 &&
               (!user.Other || ::chown(Name.constData(), user.Uid, user.Gid) == 0);
    };
    const struct {
        const char* Kind;
        std::function<bool()> MakeLock;
        std::function<bool()> MakeGuard;
    } places[] = {
        {"a pipe beside a lock of a process that is gone", staleLock, [&] { return makePipe(guardName); }},
        {"a pipe beside a hard-linked lock",
         [&] {
             return MakeFile(document, QByteArray(), user, 0600) &&
                    ::link(document.constData(), lockName.constData()) == 0;
         },
         [&] { return makePipe(guardName); }},
        {"a pipe beside an unreadable lock of the user's own",
         [&] { return MakeFile(lockName, QByteArray(), user, user.Other ? 0 : 0200); },
         [&] { return makePipe(guardName); }},
        {"a link to a pipe beside a lock of a process that is gone", staleLock,
         [&] { return makePipe(pipe) && ::symlink(pipe.constData(), guardName.constData()) == 0; }},
        {"a folder beside a lock of a process that is gone", staleLock,
         [&] { return QDir().mkdir(QString::fromLocal8Bit(guardName)); }},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.Kind);
        QFile::remove(QString::fromLocal8Bit(document));
        QFile::remove(QString::fromLocal8Bit(pipe));
        MakeFolders(user, true);
        ASSERT_TRUE(place.MakeLock());
        ASSERT_TRUE(place.MakeGuard());
        if (user.Other) {
            ::lchown(guardName.constData(), user.Uid, user.Gid);
        }
        QStringList told;
        Start(user, told);
        if (HasFatalFailure())
            return;
        // Every case must end in ownership, no report and a saved list.
        EXPECT_EQ(told[0], QStringLiteral("owner"));
        EXPECT_EQ(told[1], QString());
        EXPECT_TRUE(QFileInfo::exists(Folder() + QStringLiteral("MruFiles.data")));
    }
}

TEST_F(DataFolderTest, AFailedSaveIsReported)
{
    TDataFiles files(FDir.path());
    Open(files, 1);
    // A plain file where the cache folder belongs: the index cannot be written.
    ASSERT_TRUE(QDir(Folder() + QStringLiteral("Cache")).removeRecursively());
    QFile blocker(Folder() + QStringLiteral("Cache"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The failure is reported by throwing EStreamError from Save.
    EXPECT_THROW(files.Save(), EStreamError);
    // The list was still written.
    EXPECT_GT(QFileInfo(Folder() + QStringLiteral("MruFiles.data")).size(), 8);
}

TEST_F(DataFolderTest, ProcessWideFilesLiveBetweenInitialisationAndFinalisation)
{
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // The process-wide data folder lies under XDG_DATA_HOME, so it is pointed at the fixture's
    // base.
    qputenv("XDG_DATA_HOME", FDir.path().toUtf8());
    // Before initialisation there is no instance, and DataFiles throws.
    EXPECT_THROW(DataFiles(), EArgumentError);
    InitializeDataFiles();
    EXPECT_EQ(DataFiles().ApplicationDataPath(), Folder());
    Open(DataFiles(), 1);
    // Finalisation saves, as the list file's size shows, and ends the instance, so DataFiles
    // throws again.
    FinalizeDataFiles();
    EXPECT_THROW(DataFiles(), EArgumentError);
    EXPECT_GT(QFileInfo(Folder() + QStringLiteral("MruFiles.data")).size(), 8);
    qputenv("XDG_DATA_HOME", saved);
}

} // namespace
