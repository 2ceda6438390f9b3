/*
 * Checks the platform streams against one shared walk and against the rules each kind adds. The
 * memory stream zero-fills gaps and refuses writes whose end would overflow. The file stream
 * creates, truncates and opens read-only, and names a missing file in its error. The save stream
 * touches its target only on Commit, keeps the old file when the flush fails under a lowered
 * file-size limit, and refuses targets that are pipes, devices, sockets, folders or links to them.
 * Exercise expects an empty stream, since its positions and sizes are counted from zero.
 */
#include "graphics/errors.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Corvanith;
using namespace Corvanith::Platform;

namespace {

// The same walk over any stream: writes, seeks from the three origins,
// reads, whole transfers and resizing.
void Exercise(TStream& s)
{
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Position(), 6);
    EXPECT_EQ(s.Size(), 6);
    // Seeking -2 from the end of the 6 bytes lands at 4, so only "ef" is left to read.
    EXPECT_EQ(s.Seek(int64_t(-2), TSeekOrigin::soEnd), 4);
    char two[2];
    // Asking for 8 bytes with 2 left returns the count read, and at the end Read returns 0 rather
    // than throwing, unlike ReadBuffer.
    EXPECT_EQ(s.Read(two, 8), 2);
    EXPECT_EQ(std::string(two, 2), "ef");
    EXPECT_EQ(s.Read(two, 2), 0);
    // From 6, -5 relative to the current position gives 1; the 32-bit overload with numeric origin
    // 1 then acts relative to the current position, giving 1 + 2 = 3.
    EXPECT_EQ(s.Seek(int64_t(-5), TSeekOrigin::soCurrent), 1);
    EXPECT_EQ(s.Seek(int32_t(2), uint16_t(1)), 3);
    s.ReadBuffer(two, 2);
    EXPECT_EQ(std::string(two, 2), "de");
    // After "de" the position is 5 with one byte left, so a 2-byte ReadBuffer must throw instead
    // of returning short.
    EXPECT_THROW(s.ReadBuffer(two, 2), EStreamError);
    EXPECT_THROW(s.Seek(int64_t(-1), TSeekOrigin::soBeginning), EStreamError);
    // An origin value outside the three known ones is refused like a negative absolute position.
    EXPECT_THROW(s.Seek(int32_t(0), uint16_t(3)), EStreamError);
    // Shrinking to 3 drops "def"; the position is set back to 0 explicitly before reading back.
    s.SetSize(int32_t(3));
    EXPECT_EQ(s.Size(), 3);
    s.SetPosition(0);
    char three[3];
    s.ReadBuffer(three, 3);
    EXPECT_EQ(std::string(three, 3), "abc");
}

TEST(Streams, MemoryStream)
{
    TMemoryStream s;
    Exercise(s);
    // After Exercise the memory stream holds only the three bytes SetSize kept.
    EXPECT_EQ(s.Data(), (std::vector<uint8_t>{'a', 'b', 'c'}));
    // Writing beyond the end fills the gap with zeros.
    s.SetPosition(5);
    s.WriteBuffer("z", 1);
    EXPECT_EQ(s.Data(), (std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 'z'}));
    // A write whose end lies past the largest stream size is refused and changes nothing.
    for (int64_t position : {int64_t(INT64_MAX), int64_t(INT64_MAX) - 1}) {
        // Setting a position far past the size is allowed; only the write checks its end, and for
        // both positions position + 2 exceeds INT64_MAX.
        s.SetPosition(position);
        EXPECT_THROW(s.WriteBuffer("zz", 2), EStreamError) << position;
        // Size still 6: the refused write neither grew the stream nor zero-filled up to the
        // position.
        EXPECT_EQ(s.Size(), 6);
    }
}

TEST(Streams, FileStream)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.bin");
    {
        // Scoped so the file is closed before it is opened again read-only.
        TFileStream s(path, TFileMode::fmCreate);
        Exercise(s);
    }
    {
        TFileStream s(path, TFileMode::fmOpenRead);
        // The SetSize(3) inside Exercise reached the file on disk.
        EXPECT_EQ(s.Size(), 3);
        EXPECT_THROW(s.WriteBuffer("x", 1), EStreamError);
    }
    // Creating empties an existing file.
    TFileStream s(path, TFileMode::fmCreate);
    EXPECT_EQ(s.Size(), 0);
    // Construction must throw; ADD_FAILURE fails the test if it returns normally, and the message
    // must name the missing file.
    try {
        TFileStream missing(dir.filePath("missing.bin"), TFileMode::fmOpenRead);
        ADD_FAILURE();
    } catch (const EStreamError& e) {
        EXPECT_NE(std::string(e.what()).find("missing.bin"), std::string::npos);
    }
}

TEST(Streams, SaveFileStreamReplacesOnlyOnCommit)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.bin");
    const auto contents = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    {
        TSaveFileStream s(path);
        s.WriteBuffer("first", 5);
    }
    // Destroyed without Commit: the target was never created.
    EXPECT_EQ(contents(), QByteArray("<none>"));
    {
        TSaveFileStream s(path);
        s.WriteBuffer("abX", 3);
        // A save stream seeks like the others; overwriting the last byte keeps the size at 3.
        EXPECT_EQ(s.Seek(int64_t(-1), TSeekOrigin::soEnd), 2);
        s.WriteBuffer("c", 1);
        EXPECT_EQ(s.Size(), 3);
        s.Commit();
    }
    // The content appears only once Commit has run.
    EXPECT_EQ(contents(), QByteArray("abc"));
    {
        TSaveFileStream s(path);
        s.WriteBuffer("second", 6);
    }
    // An uncommitted save over an existing file leaves the committed content as it was.
    EXPECT_EQ(contents(), QByteArray("abc"));
}

TEST(Streams, SaveFileStreamWhoseLastWriteFailsKeepsTheOldFile)
{
    // The file-size limit makes the file system refuse the last write, which
    // reaches it only at the flush: the writes themselves all went into the
    // write buffer and reported success.
    QTemporaryDir dir;
    const QString path = dir.filePath("old.bmp");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(3000, 'o'));
    }
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignored, the write
    // fails with an error instead and the stream can throw.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lowered = saved;
    // The 1000-byte soft limit lies below the 1500 bytes the save writes; the 3000-byte old file
    // was written before the limit was set.
    lowered.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &lowered);
    std::string error;
    try {
        TSaveFileStream s(path);
        s.WriteBuffer(std::string(1500, 'n').data(), 1500);
        s.Commit();
    } catch (const EStreamError& e) {
        error = e.what();
    }
    // Limit and handler are restored before any check, so later writes, the test's own output
    // included, are not limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    // The error names the file and the reason.
    EXPECT_NE(error.find(path.toStdString()), std::string::npos) << error;
    // "too large" is sought as the text for a file-size error, next to the path.
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray(3000, 'o'));
    // Only old.bmp remains: the failed save left no extra file in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.bmp"});
}

// A save is renamed over its target: over anything but a regular file it
// would put a plain file in the place of a device, a pipe or a socket.
TEST(Streams, SaveFileStreamRefusesATargetThatIsNoRegularFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("target");
    const QByteArray name = QFile::encodeName(path);
    const QByteArray node = QFile::encodeName(dir.filePath("node"));
    // Each maker returns false on failure with errno left set, which the loop reads to tell a
    // refused maker from other errors.
    const auto pipe = [](const QByteArray& At) { return ::mkfifo(At.constData(), 0600) == 0; };
    const auto device = [](const QByteArray& At) {
        return ::mknod(At.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0; // as /dev/null
    };
    // Binding leaves a socket file at the path; the descriptor is closed at once since only the
    // file is needed, and sizeof - 1 on the zeroed address keeps the path terminated.
    const auto socket = [](const QByteArray& At) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, At.constData(), sizeof(address.sun_path) - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        if (fd >= 0)
            ::close(fd);
        return bound;
    };
    // Builds the node under the other name and points the target at it with a symlink; Make is
    // captured by value because the std::function passed in is a temporary gone before the
    // returned lambda runs.
    const auto linked = [&](const std::function<bool(const QByteArray&)>& Make) {
        return [&, Make] { return Make(node) && ::symlink(node.constData(), name.constData()) == 0; };
    };
    const struct {
        const char* Kind;
        std::function<bool()> Make;
    } targets[] = {
        {"a named pipe", [&] { return pipe(name); }},
        {"a link to a named pipe", linked(pipe)},
        {"a device node", [&] { return device(name); }},
        {"a link to a device node", linked(device)},
        {"a socket", [&] { return socket(name); }},
        {"a folder", [&] { return QDir().mkdir(path); }},
    };
    QString skipped;
    for (const auto& target : targets) {
        SCOPED_TRACE(target.Kind);
        // Each kind starts in an empty folder so an earlier target or link cannot collide with
        // this one.
        ASSERT_TRUE(QDir(dir.path()).removeRecursively() && QDir().mkpath(dir.path()));
        if (!target.Make()) {
            // Only EPERM is tolerated, for makers the system does not permit here; such kinds are
            // reported as a skip at the end instead of a failure.
            ASSERT_EQ(errno, EPERM) << std::strerror(errno);
            skipped = QStringLiteral("making %1 is not permitted here").arg(QString::fromLatin1(target.Kind));
            continue;
        }
        // lstat, not stat, so a link is compared as the link itself.
        struct stat before {};
        ASSERT_EQ(::lstat(name.constData(), &before), 0);
        std::string error;
        try {
            TSaveFileStream s(path);
            s.WriteBuffer("BM", 2);
            s.Commit();
        } catch (const EStreamError& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(path.toStdString()), std::string::npos) << error;
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
        struct stat after {};
        ASSERT_EQ(::lstat(name.constData(), &after), 0);
        // Same mode and inode afterwards: the entry at the path was neither replaced nor changed
        // in kind.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        struct stat linkedNode {};
        // For a link, the node it points at must still not be a regular file either.
        if (S_ISLNK(after.st_mode)) {
            ASSERT_EQ(::lstat(node.constData(), &linkedNode), 0);
            EXPECT_FALSE(S_ISREG(linkedNode.st_mode));
        }
        // Only the target, plus the linked node when there is one: no temporary file is left
        // behind.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(),
                  S_ISLNK(after.st_mode) ? 2 : 1);
    }
    // A link to a regular file: the file it names is replaced, the link stays.
    ASSERT_TRUE(QDir(dir.path()).removeRecursively() && QDir().mkpath(dir.path()));
    {
        QFile old(QString::fromLocal8Bit(node));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // The target is now a symlink to a regular file holding "old".
    ASSERT_EQ(::symlink(node.constData(), name.constData()), 0);
    {
        TSaveFileStream s(path);
        s.WriteBuffer("new", 3);
        s.Commit();
    }
    QFileInfo link(path);
    // The path is still a link after Commit, so the save wrote through it to the file it names.
    EXPECT_TRUE(link.isSymLink());
    QFile saved(QString::fromLocal8Bit(node));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("new"));
    // The skip comes only after every other kind ran, so a refused maker does not hide their
    // results.
    if (!skipped.isEmpty())
        GTEST_SKIP() << skipped.toStdString();
}

} // namespace
