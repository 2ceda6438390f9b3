/*
 * Tests the URL downloader against a loopback HTTP server, checking what it writes to its stream
 * and the order and content of the done, status, progress and content-type reports it gives its
 * owner. The fixture serves a fixed set of paths and builds each downloader with handlers that
 * record into one Reports value. It then turns the event loop until a done report arrives or a
 * bound expires. Tests that need huge, endless, compressed or extra answers start their own server
 * through TTestHttpServerThread and write to file or counting streams, measuring resident memory
 * or filler bytes sent alongside. Cases that share the fixture clear the reports, and where needed
 * the stream, between runs, so one case's results cannot satisfy the next.
 */
#include "io/net.h"

#include "httpserver.h"
#include "residentmemory.h"

#include "io/filecache.h"
#include "platform/eventwait.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <map>

namespace {

using namespace Corvanith;
using Corvanith::Net::TCorvUrlDownloader;

// Runs the event loop until Done holds; the bound only keeps a broken build
// from hanging the run.
bool RunUntil(const std::function<bool()>& Done) { return Platform::WaitUntil(Done, 20000); }

// Builds 40000 bytes whose values depend on their position: byte i is the low 8 bits of i*7 +
// i/251. So i=1 gives 7, and i=300 gives 2101, stored as 53. A body with a block dropped or
// shifted therefore no longer compares equal.
QByteArray Picture()
{
    QByteArray bytes(40000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

// Builds one header line for a reply's extra headers, ending in CRLF so further lines can follow.
// Location is sent as given, relative path or absolute URL.
QByteArray Redirection(const QByteArray& Location)
{
    return "Location: " + Location + "\r\n";
}

// The downloads the tests fetch from the loopback server: /image.png,
// /page.html, /notype (200 without a type), /stream (no length, ends with the
// connection), /redirect/N (N redirections, then the image), /missing (404),
// /error (500), /slow (a first part, then nothing), /silent (no answer),
// /long and /short (a length above or below the body's), /endless (no length
// and no end), and redirections:
// /loop (to itself), /to-silent, /to-https (to https on this plain port),
// /to-file and /to-ftp.
void ServeDownloads(Testing::TTestHttpServer& Server)
{
    using TReply = Testing::TTestHttpServer::TReply;
    Server.Serve("/image.png", {"200 OK", "image/png", Picture()});
    Server.Serve("/page.html", {"200 OK", "text/html; charset=UTF-8", "<html><body>page</body></html>"});
    Server.Serve("/notype", {"200 OK", "", "data"});
    Server.Serve("/stream", {.Status = "200 OK", .ContentType = "image/png", .Body = Picture(), .SendLength = false});
    // Chains the redirections downward: /redirect/4 points to /redirect/3 and so on, and
    // /redirect/1 points to the image. So /redirect/N takes exactly N hops to reach the picture.
    for (int left = 1; left <= 4; ++left) {
        const QByteArray next = left > 1 ? "/redirect/" + QByteArray::number(left - 1) : "/image.png";
        Server.Serve("/redirect/" + QByteArray::number(left),
                     {.Status = "302 Found", .ContentType = "", .Body = "moved", .Headers = Redirection(next)});
    }
    Server.Serve("/missing", {"404 Not Found", "text/html", "<html>no such page</html>"});
    Server.Serve("/error", {"500 Internal Server Error", "text/html", "<html>broken</html>"});
    const QByteArray secure = "https" + Server.Url(QStringLiteral("/image.png")).mid(4).toLatin1();
    const std::pair<QByteArray, QByteArray> redirections[] = {
        {"/loop", "/loop"},
        {"/to-silent", "/silent"},
        {"/to-https", secure},
        {"/to-file", "file:///etc/passwd"},
        {"/to-ftp", "ftp://127.0.0.1/image.png"},
    };
    // Each of these answers with an empty body and only the Location header.
    for (const auto& [path, location] : redirections)
        Server.Serve(path, {.Status = "302 Found", .ContentType = "", .Body = {}, .Headers = Redirection(location)});
    // Announces 1000 bytes but sends only 10, so the body ends before its announced length.
    Server.Serve("/long",
                 {.Status = "200 OK", .ContentType = "image/png", .Body = "0123456789", .DeclaredLength = 1000});
    // Announces 10 bytes but sends 1000; only the first 10 count as the body.
    Server.Serve("/short",
                 {.Status = "200 OK", .ContentType = "image/png", .Body = QByteArray(1000, 'x'), .DeclaredLength = 10});
    // Sends 1000 of a million announced bytes and keeps the connection open. The download
    // therefore stays running after its first progress until it is stopped or timed out.
    Server.Serve("/slow", {.Status = "200 OK",
                           .ContentType = "image/png",
                           .Body = QByteArray(1000, 'x'),
                           .DeclaredLength = 1000000,
                           .KeepOpen = true});
    // The request is accepted and nothing is ever written back.
    Server.Serve("/silent", TReply{.Status = "200 OK", .ContentType = "", .Body = {}, .Silent = true});
    // No length and 2^40 filler bytes, so only the downloader's size limit or a stop ends it.
    Server.Serve("/endless", {.Status = "200 OK",
                              .ContentType = "image/png",
                              .Body = {},
                              .SendLength = false,
                              .FillerBytes = int64_t(1) << 40});
}

// What the owner saw, in the order it saw it.
struct Reports {
    // Number of done reports; each download that ran is expected to give exactly one.
    int Done = 0;
    int Status = 0;
    int Progress = 0;
    // How often the content-type check was asked. 0 shows the answer never got that far, as with
    // error statuses and refused redirections.
    int Checks = 0;
    QStringList StatusTexts;
    // Position and Max at each progress report. The first carries 0 and the announced length, or 0
    // without one; a successful end adds (-1, -1).
    QList<std::pair<int32_t, int32_t>> Progresses;
    QString CheckedType;
    // Sampled inside the done report, so it holds the state at that moment and not after later
    // events.
    bool SucceededAtDone = false;
    QString TextAtDone;
    // Grows by the done count at each status or progress report, so any such report after a done
    // makes it non-zero.
    int ReportsAfterDone = 0;
};

// Reads from the stream's current position to its end into one array sized by Remaining; the read
// count is cast to int32_t. Callers use it after a download that left the position at 0.
QByteArray ReadRest(Platform::TStream& Stream)
{
    QByteArray bytes(qsizetype(Stream.Remaining()), Qt::Uninitialized);
    Stream.ReadBuffer(bytes.data(), int32_t(bytes.size()));
    return bytes;
}

// One loopback server with the standard paths, a memory stream as the default target, and one
// Reports value that every handler made by Make writes into.
class DownloaderTest : public testing::Test {
protected:
    DownloaderTest() { ServeDownloads(FServer); }

    // Creates a downloader for Url writing to Stream, or to FStream when none is given, and hooks
    // every report into FReports. Accept is the answer the content-type check gives.
    std::unique_ptr<TCorvUrlDownloader> Make(const QString& Url, bool Accept = true,
                                             Platform::TStream* Stream = nullptr)
    {
        auto downloader = std::make_unique<TCorvUrlDownloader>(Url, Stream ? *Stream : FStream);
        // The handlers reach the downloader through this raw pointer and FReports by reference, so
        // the downloader must not outlive the fixture. Tests that free it early replace OnDone or
        // expect no report to follow.
        TCorvUrlDownloader* d = downloader.get();
        Reports& r = FReports;
        // Copies success and text inside the report itself, before any later event can change
        // them.
        d->OnDone = [d, &r] {
            ++r.Done;
            r.SucceededAtDone = d->Succeeded();
            r.TextAtDone = d->StatusText();
        };
        d->OnStatus = [d, &r] {
            // Adds the done count so far, which stays zero as long as no done report came before
            // this one.
            r.ReportsAfterDone += r.Done;
            ++r.Status;
            r.StatusTexts << d->StatusText();
        };
        d->OnProgress = [d, &r] {
            r.ReportsAfterDone += r.Done;
            ++r.Progress;
            r.Progresses.append({d->Position(), d->Max()});
        };
        // Accept false makes the downloader refuse the answer at its headers.
        d->OnCheckContentType = [&r, Accept](const QString& Type) {
            ++r.Checks;
            r.CheckedType = Type;
            return Accept;
        };
        return downloader;
    }

    // Starts the download and turns the event loop until the first done report. False means the
    // bound in RunUntil passed without one.
    bool Download(TCorvUrlDownloader& Downloader)
    {
        Downloader.Start();
        return RunUntil([this] { return FReports.Done > 0; });
    }

    QByteArray Written() const
    {
        // Copies the memory stream's whole buffer, whatever its position.
        return QByteArray(reinterpret_cast<const char*>(FStream.Data().data()), qsizetype(FStream.Data().size()));
    }
    // Clears the reports and truncates FStream between cases that share the fixture, so bytes or
    // counts from one case cannot satisfy the next.
    void Reset()
    {
        FReports = {};
        FStream.SetSize(0);
    }

    // Declared first, so it is destroyed after the stream and the reports.
    Testing::TTestHttpServer FServer;
    Platform::TMemoryStream FStream;
    Reports FReports;
};

// A plain 200 image: the bytes arrive whole and the stream is rewound. The type check runs once
// with the bare type. Progress runs from (0, 40000) to the ending (-1, -1), and no report follows
// done.
TEST_F(DownloaderTest, ImageArrivesWholeWithItsReports)
{
    const auto d = Make(FServer.Url(QStringLiteral("/image.png")));
    ASSERT_TRUE(Download(*d));
    EXPECT_TRUE(FReports.SucceededAtDone);
    EXPECT_EQ(Written(), Picture());
    EXPECT_EQ(FStream.Position(), 0);
    // Once ended, the downloader gives no position or maximum.
    EXPECT_EQ(d->Position(), -1);
    EXPECT_EQ(d->Max(), -1);
    EXPECT_EQ(FReports.Checks, 1);
    EXPECT_EQ(FReports.CheckedType, QStringLiteral("image/png"));
    EXPECT_EQ(d->ContentType(), QStringLiteral("image/png"));
    // The request carries the downloader's own user agent.
    EXPECT_EQ(FServer.LastHeader("User-Agent"), QByteArray(Net::DownloadUserAgent));
    // Only what the downloader inflates itself.
    EXPECT_EQ(FServer.LastHeader("Accept-Encoding"), "gzip, deflate");
    ASSERT_GE(FReports.Progresses.size(), 2);
    EXPECT_EQ(FReports.Progresses.first(), std::pair(0, int32_t(Picture().size())));
    EXPECT_EQ(FReports.Progresses.last(), std::pair(-1, -1));
    EXPECT_GE(FReports.Status, 1);
    EXPECT_EQ(FReports.ReportsAfterDone, 0);
}

// With no Content-Length, the first progress gives Max 0, yet the body up to the connection's end
// is kept whole.
TEST_F(DownloaderTest, AnswerWithoutLengthAnnouncesNone)
{
    const auto d = Make(FServer.Url(QStringLiteral("/stream")));
    ASSERT_TRUE(Download(*d));
    EXPECT_TRUE(FReports.SucceededAtDone);
    EXPECT_EQ(Written(), Picture());
    ASSERT_FALSE(FReports.Progresses.isEmpty());
    EXPECT_EQ(FReports.Progresses.first(), std::pair(0, 0));
}

// /redirect/N needs N hops. Counts 1 to 3 reach the picture and check its type once; 4 exceeds the
// limit and ends before any type check.
TEST_F(DownloaderTest, AtMostThreeRedirectionsAreFollowed)
{
    for (const int redirections : {1, 2, 3, 4}) {
        Reset();
        const auto d = Make(FServer.Url(QStringLiteral("/redirect/%1").arg(redirections)));
        ASSERT_TRUE(Download(*d)) << redirections;
        const bool followed = redirections <= 3;
        EXPECT_EQ(FReports.SucceededAtDone, followed) << redirections;
        EXPECT_EQ(Written() == Picture(), followed) << redirections;
        EXPECT_EQ(FReports.Checks, followed ? 1 : 0) << redirections;
        if (!followed) {
            EXPECT_EQ(FReports.TextAtDone, QStringLiteral("More than 3 redirections"));
        }
    }
}

// The check refuses the answer. The message names the type exactly as sent, parameters included,
// or nothing when none came. The downloader counts as stopped and has written nothing.
TEST_F(DownloaderTest, RefusedTypeWritesNothingAndEndsWithTheType)
{
    struct Case {
        const char* Path;
        const char* Text;
    };
    const Case cases[] = {
        {"/page.html", "Unknown image type: text/html; charset=UTF-8"},
        {"/notype", "Unknown image type: "},
    };
    for (const Case& c : cases) {
        Reset();
        const auto d = Make(FServer.Url(QString::fromLatin1(c.Path)), false);
        ASSERT_TRUE(Download(*d)) << c.Path;
        EXPECT_FALSE(FReports.SucceededAtDone) << c.Path;
        EXPECT_EQ(FReports.TextAtDone, QString::fromLatin1(c.Text)) << c.Path;
        EXPECT_EQ(FReports.Checks, 1) << c.Path;
        EXPECT_TRUE(d->Stopped()) << c.Path;
        EXPECT_TRUE(Written().isEmpty()) << c.Path;
        // No report after the refusal, the ending progress included.
        EXPECT_FALSE(FReports.Progresses.contains(std::pair(-1, -1))) << c.Path;
        // Waits until the server sees the connection closed, then flushes queued events, so a late
        // second done would show as Done 2.
        RunUntil([this] { return FServer.OpenConnections() == 0; });
        QCoreApplication::processEvents();
        EXPECT_EQ(FReports.Done, 1) << c.Path;
    }
}

// Error statuses and refused redirections end before the content-type check and write nothing.
// /loop points at itself, so it fails on the redirection count.
TEST_F(DownloaderTest, ErrorAnswersAreNotCheckedNorStored)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/missing", "HTTP 404 Not Found"},
        {"/error", "HTTP 500 Internal Server Error"},
        {"/loop", "More than 3 redirections"},
        {"/to-file", "The redirection to file:///etc/passwd is refused"},
        {"/to-ftp", "The redirection to ftp://127.0.0.1/image.png is refused"},
    };
    for (const auto& [path, text] : cases) {
        Reset();
        const auto d = Make(FServer.Url(QString::fromLatin1(path)));
        ASSERT_TRUE(Download(*d)) << path;
        EXPECT_FALSE(FReports.SucceededAtDone) << path;
        EXPECT_EQ(FReports.TextAtDone, QString::fromLatin1(text));
        EXPECT_EQ(FReports.Checks, 0) << path;
        EXPECT_TRUE(Written().isEmpty()) << path;
    }
}

// The announced length decides where the body ends: an answer that ends
// before it fails, bytes after it are not part of it.
TEST_F(DownloaderTest, AnnouncedLengthAboveOrBelowTheBody)
{
    {
        // /long: the answer ends 990 bytes short of the announced 1000, which fails with some
        // message.
        const auto d = Make(FServer.Url(QStringLiteral("/long")));
        ASSERT_TRUE(Download(*d));
        EXPECT_FALSE(FReports.SucceededAtDone);
        EXPECT_FALSE(FReports.TextAtDone.isEmpty());
    }
    Reset();
    // /short: only the 10 announced bytes are written, and the first progress announces 10.
    const auto d = Make(FServer.Url(QStringLiteral("/short")));
    ASSERT_TRUE(Download(*d));
    EXPECT_TRUE(FReports.SucceededAtDone);
    EXPECT_EQ(Written(), QByteArray(10, 'x'));
    EXPECT_EQ(FReports.Progresses.first(), std::pair(0, 10));
}

// URLs rejected before any request, plus one whose port takes no connection. Each ends in a done
// report with a message and with no check or data.
TEST_F(DownloaderTest, UrlsThatCannotBeFetched)
{
    struct Case {
        QString Url;
        const char* Text; // nullptr: any message
    };
    // Binds a free local port and closes it at once, leaving a port number with no listener for
    // the last case.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    const Case cases[] = {
        {QStringLiteral("http://"), "Invalid URL"},
        {QStringLiteral("no url at all"), "Invalid URL"},
        {QStringLiteral("file:///etc/passwd"), "Invalid URL"},
        {QStringLiteral("file://localhost/etc/passwd"), "Unsupported protocol \"file\""},
        {QStringLiteral("http://127.0.0.1:%1/image.png").arg(port), nullptr},
    };
    for (const Case& c : cases) {
        // Only the reports are cleared; no case writes, so the stream stays empty throughout.
        FReports = {};
        const auto d = Make(c.Url);
        ASSERT_TRUE(Download(*d)) << c.Url.toStdString();
        EXPECT_FALSE(FReports.SucceededAtDone) << c.Url.toStdString();
        if (c.Text != nullptr) {
            EXPECT_EQ(FReports.TextAtDone, QString::fromLatin1(c.Text));
        }
        EXPECT_FALSE(FReports.TextAtDone.isEmpty()) << c.Url.toStdString();
        EXPECT_EQ(FReports.Checks, 0) << c.Url.toStdString();
        EXPECT_TRUE(Written().isEmpty());
    }
}

// A Stop while bytes still come reports done inside the call. No data or report follows, and a
// second Stop gives no second done.
TEST_F(DownloaderTest, StopReportsAtOnceAndNothingFollows)
{
    const auto d = Make(FServer.Url(QStringLiteral("/slow")));
    d->Start();
    // Waits for a progress past position 0, so part of the body is already written before the
    // stop.
    ASSERT_TRUE(RunUntil([this] { return FReports.Progresses.size() >= 2 && FReports.Progresses.last().first > 0; }));
    d->Stop();
    EXPECT_EQ(FReports.Done, 1);
    EXPECT_FALSE(FReports.SucceededAtDone);
    EXPECT_EQ(FReports.TextAtDone, QStringLiteral("Stoped"));
    // A snapshot to compare after the connection closes, so a late write would show.
    const QByteArray written = Written();
    ASSERT_TRUE(RunUntil([this] { return FServer.OpenConnections() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(FReports.Done, 1);
    EXPECT_EQ(FReports.ReportsAfterDone, 0);
    EXPECT_EQ(Written(), written);
    d->Stop();
    EXPECT_EQ(FReports.Done, 1);
}

// First, Stop after the request reached a server that never answers. Then Stop before Start, which
// reports done at once and leaves the later Start sending nothing.
TEST_F(DownloaderTest, StopBeforeAnyAnswerOrBeforeStart)
{
    {
        const auto d = Make(FServer.Url(QStringLiteral("/silent")));
        d->Start();
        ASSERT_TRUE(RunUntil([this] { return FServer.Requests() == 1; }));
        d->Stop();
        EXPECT_EQ(FReports.Done, 1);
        EXPECT_EQ(FReports.TextAtDone, QStringLiteral("Stoped"));
        ASSERT_TRUE(RunUntil([this] { return FServer.OpenConnections() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(FReports.Done, 1);
        EXPECT_EQ(FReports.ReportsAfterDone, 0);
    }
    FReports = {};
    const auto d = Make(FServer.Url(QStringLiteral("/image.png")));
    d->Stop();
    EXPECT_EQ(FReports.Done, 1);
    d->Start();
    QCoreApplication::processEvents();
    EXPECT_EQ(FReports.Done, 1);
    // The silent case made the only request so far, so 1 means this downloader never asked.
    EXPECT_EQ(FServer.Requests(), 1);
}

// A Stop that comes after the GET has ended but before its done report was
// delivered is the one that reports.
TEST_F(DownloaderTest, StopBeforeTheEndIsDeliveredTakesOver)
{
    {
        // The refusing check queues a Stop, which runs before the refusal's done report is
        // delivered. The done that arrives carries Stop's text, and no second one follows.
        const auto d = Make(FServer.Url(QStringLiteral("/page.html")), false);
        QObject context;
        d->OnCheckContentType = [&](const QString&) {
            ++FReports.Checks;
            QMetaObject::invokeMethod(&context, [&] { d->Stop(); }, Qt::QueuedConnection);
            return false;
        };
        ASSERT_TRUE(Download(*d));
        EXPECT_EQ(FReports.TextAtDone, QStringLiteral("Stoped"));
        QCoreApplication::processEvents();
        EXPECT_EQ(FReports.Done, 1);
    }
    Reset();
    const auto d = Make(FServer.Url(QStringLiteral("/image.png")));
    // Replaces the recording handler and stops on the final (-1, -1) progress. At that point the
    // body is complete but done is not yet delivered, and the stop's failure is what gets
    // reported.
    d->OnProgress = [&] {
        if (d->Position() == -1)
            d->Stop();
    };
    ASSERT_TRUE(Download(*d));
    EXPECT_FALSE(FReports.SucceededAtDone);
    EXPECT_EQ(FReports.TextAtDone, QStringLiteral("Stoped"));
    ASSERT_TRUE(RunUntil([this] { return FServer.OpenConnections() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(FReports.Done, 1);
}

// The owner lets go of the downloader inside its done report.
TEST_F(DownloaderTest, OwnerMayFreeTheDownloaderWhenDone)
{
    // Frees the downloader inside OnDone, once after a normal end and once after a Stop of a
    // running download. d is null afterwards and done came once.
    for (const bool stop : {false, true}) {
        auto d = Make(FServer.Url(stop ? QStringLiteral("/slow") : QStringLiteral("/image.png")));
        int done = 0;
        d->OnDone = [&] {
            ++done;
            // Resets the unique_ptr captured by reference, destroying the downloader during its
            // own report.
            d.reset();
        };
        d->Start();
        if (stop) {
            ASSERT_TRUE(RunUntil([this] { return FReports.Progress > 1; }));
            d->Stop();
        }
        ASSERT_TRUE(RunUntil([&] { return done > 0; }));
        EXPECT_EQ(d, nullptr);
        ASSERT_TRUE(RunUntil([this] { return FServer.OpenConnections() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(done, 1);
    }
}

// Leaving the scope destroys a running downloader. Its connection closes without any done report.
TEST_F(DownloaderTest, FreedWhileRunningReportsNothing)
{
    {
        const auto d = Make(FServer.Url(QStringLiteral("/slow")));
        d->Start();
        ASSERT_TRUE(RunUntil([this] { return FReports.Progress > 0; }));
    }
    ASSERT_TRUE(RunUntil([this] { return FServer.OpenConnections() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(FReports.Done, 0);
}

// Silence at any hop ends the download: from the start, after a first part,
// after a redirection, and in a secure handshake that a plain server never
// answers.
TEST_F(DownloaderTest, SilentServerFailsAfterTheTransferTimeout)
{
    // Each path stalls at a different stage. A short transfer timeout turns every stall into the
    // same failure, well within the 5000 wait.
    for (const char* path : {"/silent", "/slow", "/to-silent", "/to-https"}) {
        Reset();
        const auto d = Make(FServer.Url(QString::fromLatin1(path)));
        d->SetTransferTimeout(200);
        d->Start();
        ASSERT_TRUE(Platform::WaitUntil([this] { return FReports.Done > 0; }, 5000)) << path;
        EXPECT_FALSE(FReports.SucceededAtDone) << path;
        EXPECT_EQ(FReports.TextAtDone, QStringLiteral("The server stopped answering")) << path;
    }
}

// 1000 is below the image's 40000, both with an announced length and without one. No more than the
// limit is written, and the message mentions the size.
TEST_F(DownloaderTest, AnswerBeyondTheSizeLimitFails)
{
    for (const char* path : {"/image.png", "/stream"}) {
        Reset();
        const auto d = Make(FServer.Url(QString::fromLatin1(path)));
        d->SetMaxSize(1000);
        ASSERT_TRUE(Download(*d)) << path;
        EXPECT_FALSE(FReports.SucceededAtDone) << path;
        EXPECT_TRUE(FReports.TextAtDone.contains(QStringLiteral("large"))) << FReports.TextAtDone.toStdString();
        EXPECT_LE(Written().size(), 1000) << path;
    }
}

// The end of the body as the answer frames it: what the client reports, and
// what it does not, which the downloader checks itself.
TEST_F(DownloaderTest, MalformedAnswersFail)
{
    using TReply = Testing::TTestHttpServer::TReply;
    // Replies with SendLength false, so the Headers given here alone frame the body: chunked, one
    // or more lengths, or none.
    const auto answer = [](QByteArray Body, QByteArray Headers) {
        return TReply{
            .Status = "200 OK", .ContentType = "image/png", .Body = Body, .Headers = Headers, .SendLength = false};
    };
    const QByteArray chunked = "Transfer-Encoding: chunked\r\n";
    struct TCase {
        const char* Path;
        TReply Reply;
        // Empty: the download succeeds with Body.
        QString Text;
        QByteArray Body;
    };
    // Two equal lengths are accepted. Differing, listed, signed or worded lengths count as
    // malformed. A length above what arrives ends as a closed connection.
    const TCase cases[] = {
        {"/chunked", answer("3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", chunked), {}, "abcde"},
        {"/same-lengths", answer("0123456789", "Content-Length: 10\r\nContent-Length: 10\r\n"), {}, "0123456789"},
        // The client takes a chunk size that is no number for the last chunk.
        {"/bad-chunk-size", answer("zz\r\nabc\r\n0\r\n\r\n", chunked), "The answer is malformed or empty", {}},
        {"/no-body", answer({}, "Content-Length: 0\r\n"), "The answer is empty", {}},
        {"/two-lengths", answer("0123456789", "Content-Length: 5\r\nContent-Length: 10\r\n"),
         "The answer is malformed", {}},
        {"/length-list", answer("0123456789", "Content-Length: 10, 5\r\n"), "The answer is malformed", {}},
        {"/signed-length", answer("0123456789", "Content-Length: +10\r\n"), "The answer is malformed", {}},
        {"/word-length", answer("0123456789", "Content-Length: ten\r\n"), "The answer is malformed", {}},
        {"/cut-short", answer("0123456789", "Content-Length: 1000\r\n"), "Connection closed", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        Reset();
        // Registers each case's path on the fixture's server before fetching it.
        FServer.Serve(c.Path, c.Reply);
        const auto d = Make(FServer.Url(QString::fromLatin1(c.Path)));
        ASSERT_TRUE(Download(*d));
        EXPECT_EQ(FReports.SucceededAtDone, c.Text.isEmpty());
        if (c.Text.isEmpty())
            EXPECT_EQ(Written(), c.Body);
        else
            EXPECT_EQ(FReports.TextAtDone, c.Text);
    }
}

// However long the answer, the network code holds a bounded part of it, and
// a download without a length stops at the limit.
TEST_F(DownloaderTest, EndlessAnswerStopsAtTheLimitInLittleMemory)
{
    // The body goes to a file stream, so resident memory measures what the network code holds and
    // not the downloaded bytes.
    QTemporaryDir dir;
    Platform::TTemporaryFileStream file(dir.filePath(QStringLiteral("download-XXXXXX")));
    const auto d = Make(FServer.Url(QStringLiteral("/endless")), true, &file);
    // 96 << 20 is 100663296, the number the failure message quotes.
    constexpr int64_t limit = 96 << 20;
    d->SetMaxSize(limit);
    const int64_t before = Testing::ResidentBytes();
    int64_t peak = before;
    // Chains the fixture's handler, so progress is still recorded while memory is sampled at each
    // report.
    const auto onProgress = d->OnProgress;
    d->OnProgress = [&] {
        onProgress();
        peak = std::max(peak, Testing::ResidentBytes());
    };
    ASSERT_TRUE(Download(*d));
    EXPECT_FALSE(FReports.SucceededAtDone);
    EXPECT_EQ(FReports.TextAtDone, QStringLiteral("The answer is larger than 100663296 bytes"));
    EXPECT_LE(file.Size(), limit);
    // The file falls short of the limit by less than four read buffers.
    EXPECT_GT(file.Size(), limit - Net::ReadBufferSize * 4);
    // Progress counts the bytes as they come; no length was announced.
    ASSERT_GE(FReports.Progresses.size(), 3);
    EXPECT_EQ(FReports.Progresses.first(), std::pair(0, 0));
    // The entry before the last still has Max 0 and a position above 50331648, half the limit,
    // showing that progress counted the arrived bytes.
    EXPECT_EQ(FReports.Progresses[FReports.Progresses.size() - 2].second, 0);
    EXPECT_GT(FReports.Progresses[FReports.Progresses.size() - 2].first, limit / 2);
    // Half the limit: an answer held in memory takes all of it, while the
    // test server's own send buffers in this process grow on a busy machine.
    if (Testing::ResidentMemoryTells) {
        EXPECT_LT(peak - before, limit / 2) << "resident memory grew by " << (peak - before) << " bytes";
    }
}

// A reload into a cache entry that held a longer picture.
TEST_F(DownloaderTest, ShorterDownloadLeavesNoOldTailInTheCacheFile)
{
    // The first scope writes 100000 bytes to the entry and closes it. The reload then writes the
    // 40000 picture bytes into the reopened entry, whose size must drop to 40000 with no old tail.
    QTemporaryDir dir;
    IO::TCorvFileCache cache(dir.path());
    const QString key = FServer.Url(QStringLiteral("/image.png"));
    {
        const auto stream = cache.OpenEntry(key);
        const QByteArray old(100000, 'o');
        stream->WriteBuffer(old.constData(), int32_t(old.size()));
    }
    const auto stream = cache.OpenEntry(key);
    const auto d = Make(key, true, stream.get());
    ASSERT_TRUE(Download(*d));
    EXPECT_TRUE(FReports.SucceededAtDone);
    EXPECT_EQ(stream->Size(), Picture().size());
    EXPECT_EQ(stream->Position(), 0);
    EXPECT_EQ(ReadRest(*stream), Picture());
}

// The peak resident memory above what the process held before Run, 0 where
// resident memory tells nothing.
int64_t PeakGrowth(const std::function<void()>& Run)
{
    // The baseline is read before the peak is reset, so the later VmHWM: high-water reading covers
    // only Run and is measured against the earlier resident size.
    const int64_t before = Testing::ResidentBytes();
    Testing::ResetResidentPeak();
    Run();
    return Testing::ResidentMemoryTells ? Testing::ResidentBytes("VmHWM:") - before : 0;
}

// Each bound of a direct answer holds as well after one or three
// redirections: the read limit and the size limit for an answer without an
// end or with one too far, its headers' check, the failure of a later hop
// with its own message, and the end at its headers of an error answer, or of
// a redirection that names no target, whose body has no end.
TEST_F(DownloaderTest, RedirectedAnswersKeepTheDirectBounds)
{
    // overLimit is 96 MiB plus 16 MiB, 117440512 bytes, announced in full. The failure quotes that
    // announced size rather than the limit.
    constexpr int64_t limit = 96 << 20;
    constexpr int64_t overLimit = limit + (16 << 20);
    // A port that refuses connections, held for the whole test. Its URL is absolute, so the last
    // hop leaves the test server.
    const Testing::TRefusedPort closed;
    const QByteArray refused = QStringLiteral("http://127.0.0.1:%1/refused").arg(closed.Port()).toLatin1();
    struct TTarget {
        QByteArray Path;
        QByteArray Location;
        QString Text;
    };
    const TTarget targets[] = {
        {"/endless", "/endless", QStringLiteral("The answer is larger than %1 bytes").arg(limit)},
        {"/over-limit", "/over-limit", QStringLiteral("The answer is too large (%1 bytes)").arg(overLimit)},
        {"/two-lengths", "/two-lengths", QStringLiteral("The answer is malformed")},
        {"/refused", refused, QStringLiteral("Connection refused")},
        {"/missing-endless", "/missing-endless", QStringLiteral("HTTP 404 Not Found")},
        {"/nowhere-endless", "/nowhere-endless", QStringLiteral("HTTP 302 Found")},
    };
    const Testing::TTestHttpServerThread server([&](Testing::TTestHttpServer& Server) {
        ServeDownloads(Server);
        Server.Serve("/over-limit", {.Status = "200 OK",
                                     .ContentType = "image/png",
                                     .Body = {},
                                     .DeclaredLength = overLimit,
                                     .FillerBytes = overLimit});
        Server.Serve("/two-lengths", {.Status = "200 OK",
                                      .ContentType = "image/png",
                                      .Body = "0123456789",
                                      .Headers = "Content-Length: 5\r\nContent-Length: 10\r\n",
                                      .SendLength = false});
        // Error and target-less redirection statuses whose bodies never end. The download must end
        // at the headers and not read the filler.
        const std::pair<QByteArray, QByteArray> endlessErrors[] = {{"/missing-endless", "404 Not Found"},
                                                                   {"/nowhere-endless", "302 Found"}};
        for (const auto& [path, status] : endlessErrors)
            Server.Serve(path, {.Status = status,
                                .ContentType = "text/html",
                                .Body = {},
                                .SendLength = false,
                                .FillerBytes = int64_t(1) << 40});
        // Hop k answers with statuses[k-1], so the three-hop path goes through 301, then 307, then
        // 302 before reaching the target.
        const QByteArray statuses[] = {"302 Found", "307 Temporary Redirect", "301 Moved Permanently"};
        for (const TTarget& target : targets) {
            QByteArray next = target.Location;
            // Builds /hop1<path> pointing to the target, /hop2 pointing to /hop1 and /hop3
            // pointing to /hop2. For /endless that gives /hop3/endless, then /hop2/endless, then
            // /hop1/endless, then /endless.
            for (int hops = 1; hops <= 3; ++hops) {
                const QByteArray path = "/hop" + QByteArray::number(hops) + target.Path;
                Server.Serve(path, {.Status = statuses[hops - 1], .ContentType = "", .Body = "moved",
                                    .Headers = Redirection(next)});
                next = path;
            }
        }
    });
    QTemporaryDir dir;
    for (const TTarget& target : targets) {
        // 0, 1 and 3 hops; 3 is the most the downloader follows.
        for (const int hops : {0, 1, 3}) {
            // Directly, the target is where the last hop points.
            const QByteArray path = hops > 0 ? "/hop" + QByteArray::number(hops) + target.Path : target.Location;
            // The refused target's Location is already an absolute URL and is used as is; paths
            // are joined to the server's URL.
            const QString url = path.startsWith("http:") ? QString::fromLatin1(path) : server.Url(path);
            SCOPED_TRACE(url.toStdString());
            FReports = {};
            Platform::TTemporaryFileStream file(dir.filePath(QStringLiteral("download-XXXXXX")));
            const auto d = Make(url, true, &file);
            d->SetMaxSize(limit);
            // Filler the server has sent so far, so only what this download pulled is counted.
            const int64_t sentBefore = server.FillerSent();
            bool done = false;
            const int64_t growth = PeakGrowth([&] { done = Download(*d); });
            ASSERT_TRUE(done);
            EXPECT_FALSE(FReports.SucceededAtDone);
            EXPECT_EQ(FReports.TextAtDone.toStdString(), target.Text.toStdString());
            // Only /endless reaches a body to write. The other targets fail at their headers or on
            // connecting, leaving the file empty.
            const bool bodyRead = target.Path == "/endless";
            EXPECT_LE(file.Size(), bodyRead ? limit : 0);
            EXPECT_LT(growth, 24 << 20) << "resident memory grew by " << growth << " bytes";
            // An answer that fails at its headers is read no further: the
            // server got rid of no more than the sockets' buffers hold.
            if (!bodyRead) {
                const int64_t sent = server.FillerSent() - sentBefore;
                EXPECT_LT(sent, 32 << 20) << "the server sent " << sent << " bytes";
            }
        }
    }
}

// Computes the reflected CRC-32 of Size zero bytes bit by bit, starting from all ones and
// inverting at the end, for the gzip trailer. With zero input the data XOR drops out, leaving
// eight shift steps per byte.
uint32_t Crc32OfZeros(int64_t Size)
{
    uint32_t crc = 0xFFFFFFFF;
    for (int64_t i = 0; i < Size; ++i)
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    return ~crc;
}

// Splits Value into four bytes, least significant first, as gzip stores its CRC and size. For
// example, 0x01020304 gives 04 03 02 01.
QByteArray LittleEndian(uint32_t Value)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(char(Value >> (8 * i)));
    return bytes;
}

// A body sent compressed inflates into the stream as it comes, and the size
// limit counts the inflated bytes: a valid answer of a high ratio arrives
// whole, one that inflates without end stops at the limit at once. A body
// whose compressed data is damaged or cut short, or in encodings not taken,
// fails as such, not as a picture that the bytes do not make.
TEST_F(DownloaderTest, CompressedAnswersInflateUpToTheLimit)
{
    constexpr int64_t limit = 96 << 20;
    const Testing::TDeflatedZeros zeros = Testing::DeflatedZeros();
    // The unit count and sizes below rely on these lengths of the pieces DeflatedZeros returns.
    ASSERT_EQ(zeros.Start.size(), 3);
    ASSERT_EQ(zeros.Unit.size(), 13);
    constexpr int64_t units = 12000;
    // The number of zero bytes that the stream of 12000 units inflates to.
    const int64_t size = Testing::TDeflatedZeros::Size(units);
    const QByteArray deflated = zeros.Start + zeros.Unit.repeated(units) + zeros.End;
    const QByteArray gzipHeader = QByteArray::fromHex("1f8b0800000000000003");
    const QByteArray zlibHeader = QByteArray::fromHex("7801");
    const uint32_t crc = Crc32OfZeros(size);
    // A gzip member: header, deflate data, then the CRC and the inflated size, both little-endian.
    // The cast keeps the size modulo 2^32, as the trailer stores it.
    const QByteArray gzip = gzipHeader + deflated + LittleEndian(crc) + LittleEndian(uint32_t(size));
    // Adler-32 of zeros: 1, and the count for the second sum.
    const uint32_t adler = uint32_t(size % 65521) << 16 | 1;
    // Writes the checksum big-endian as eight hex digits padded with zeros. A second sum of 4479,
    // for example, gives 117f0001.
    const QByteArray adlerBytes = QByteArray::fromHex(QByteArray::number(adler, 16).rightJustified(8, '0'));
    const QString tooLarge = QStringLiteral("The answer is larger than %1 bytes").arg(limit);
    const QString damaged = QStringLiteral("The answer's compressed data is damaged.");
    const auto unsupported = [](const char* Encoding) {
        return QStringLiteral("The answer's encoding \"%1\" is not supported.").arg(QString::fromLatin1(Encoding));
    };
    struct TCase {
        QByteArray Path;
        QByteArray Encoding;
        QByteArray Body;
        QByteArray Endless;
        // Empty: the download succeeds with the zeros.
        QString Text;
    };
    // The endless cases send the header and the stream's start, then the server repeats Unit
    // without end, so inflation never finishes and the size limit must stop it. The bad CRC flips
    // its lowest bit; the cut cases drop the end and the trailer.
    const TCase cases[] = {
        {"/gzip", "gzip", gzip, {}, {}},
        {"/deflate", "deflate", zlibHeader + deflated + adlerBytes, {}, {}},
        {"/x-gzip", "x-gzip", gzip, {}, {}},
        // Bytes after the member are ignored, as gzip ignores them.
        {"/gzip-padded", "gzip", gzip + QByteArray(16, '\0'), {}, {}},
        {"/gzip-endless", "gzip", gzipHeader + zeros.Start, zeros.Unit, tooLarge},
        {"/deflate-endless", "deflate", zlibHeader + zeros.Start, zeros.Unit, tooLarge},
        {"/gzip-bad-crc", "gzip", gzipHeader + deflated + LittleEndian(crc ^ 1) + LittleEndian(uint32_t(size)), {},
         damaged},
        {"/gzip-cut", "gzip", gzipHeader + zeros.Start + zeros.Unit.repeated(units), {}, damaged},
        {"/deflate-cut", "deflate", zlibHeader + deflated, {}, damaged},
        {"/gzip-twice", "gzip, gzip", gzip, {}, unsupported("gzip, gzip")},
        {"/compress", "compress", gzip, {}, unsupported("compress")},
        {"/br", "br", gzip, {}, unsupported("br")},
    };
    // Each case is served with its Content-Encoding. Finite bodies carry their length; endless
    // ones carry none and 2^40 filler bytes of their pattern.
    const Testing::TTestHttpServerThread server([&](Testing::TTestHttpServer& Server) {
        for (const TCase& c : cases)
            Server.Serve(c.Path, {.Status = "200 OK",
                                  .ContentType = "image/bmp",
                                  .Body = c.Body,
                                  .Headers = "Content-Encoding: " + c.Encoding + "\r\n",
                                  .SendLength = c.Endless.isEmpty(),
                                  .FillerBytes = c.Endless.isEmpty() ? 0 : int64_t(1) << 40,
                                  .FillerPattern = c.Endless});
    });
    QTemporaryDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        FReports = {};
        Platform::TTemporaryFileStream file(dir.filePath(QStringLiteral("download-XXXXXX")));
        const auto d = Make(server.Url(c.Path), true, &file);
        d->SetMaxSize(limit);
        bool done = false;
        const int64_t growth = PeakGrowth([&] { done = Download(*d); });
        ASSERT_TRUE(done);
        // Success means the file holds exactly the inflated size, and every byte of it is zero.
        if (c.Text.isEmpty()) {
            EXPECT_TRUE(FReports.SucceededAtDone) << FReports.TextAtDone.toStdString();
            EXPECT_EQ(file.Size(), size);
            EXPECT_EQ(ReadRest(file).count('\0'), size);
        } else {
            EXPECT_FALSE(FReports.SucceededAtDone);
            EXPECT_EQ(FReports.TextAtDone.toStdString(), c.Text.toStdString());
            // A failure may leave up to the limit written, never more.
            EXPECT_LE(file.Size(), limit);
        }
        EXPECT_EQ(FReports.ReportsAfterDone, 0);
        EXPECT_LT(growth, 24 << 20) << "resident memory grew by " << growth << " bytes";
    }
}

// A stream that only counts what is written to it.
class TCountingStream : public Platform::TStream {
public:
    using Platform::TStream::Seek;
    using Platform::TStream::SetSize;
    // Nothing is read back; only writes matter here.
    int32_t Read(void*, int32_t) override { return 0; }
    // Counts each write, then calls OnWrite, which therefore sees the updated total.
    int32_t Write(const void*, int32_t Count) override
    {
        FWritten += Count;
        if (OnWrite)
            OnWrite();
        return Count;
    }
    // A seek from the start returns Offset as given. Any other origin counts from the bytes
    // written so far, so a seek to the end gives the written total.
    int64_t Seek(int64_t Offset, Platform::TSeekOrigin Origin) override
    {
        return Origin == Platform::TSeekOrigin::soBeginning ? Offset : FWritten + Offset;
    }
    // Size changes are ignored, so a truncation does not lower the count.
    void SetSize(int64_t) override {}
    int64_t Written() const { return FWritten; }
    std::function<void()> OnWrite;

private:
    int64_t FWritten = 0;
};

// Cancel comes through the event loop. However fast a compressed body
// inflates, the loop turns between slices of it: no more than a few slices
// are written in one turn, and nothing after the Stop.
TEST_F(DownloaderTest, CompressedBodyInflatesInSlicesBetweenWhichStopTakesEffect)
{
    const Testing::TDeflatedZeros zeros = Testing::DeflatedZeros();
    const Testing::TTestHttpServerThread server([&](Testing::TTestHttpServer& Server) {
        // A gzip body that never ends. The 1 GiB limit set below is far above the 256 MiB at which
        // the turn handler stops it.
        Server.Serve("/bomb", {.Status = "200 OK",
                               .ContentType = "image/bmp",
                               .Body = QByteArray::fromHex("1f8b0800000000000003") + zeros.Start,
                               .Headers = "Content-Encoding: gzip\r\n",
                               .SendLength = false,
                               .FillerBytes = int64_t(1) << 40,
                               .FillerPattern = zeros.Unit});
    });
    TCountingStream stream;
    const auto d = Make(server.Url("/bomb"), true, &stream);
    d->SetMaxSize(int64_t(1) << 30);
    // A mark that comes round once in every turn of the event loop, as a
    // click on Cancel would come.
    QObject turns;
    int64_t atTurn = 0;
    int64_t mostInATurn = 0;
    // Marks the written total at the start of each turn and stops once 256 MiB are written with no
    // done yet. It then queues itself again, so it runs once per loop turn.
    std::function<void()> turn = [&] {
        atTurn = stream.Written();
        if (stream.Written() >= (int64_t(256) << 20) && FReports.Done == 0)
            d->Stop();
        QMetaObject::invokeMethod(&turns, turn, Qt::QueuedConnection);
    };
    // Tracks the most bytes written since the latest turn mark.
    stream.OnWrite = [&] { mostInATurn = std::max(mostInATurn, stream.Written() - atTurn); };
    QMetaObject::invokeMethod(&turns, turn, Qt::QueuedConnection);
    ASSERT_TRUE(Download(*d));
    EXPECT_EQ(FReports.TextAtDone, QStringLiteral("Stoped"));
    const int64_t atStop = stream.Written();
    // Turns the loop a while longer; the count must not move after the Stop.
    Platform::PumpEvents(200);
    EXPECT_EQ(stream.Written(), atStop);
    EXPECT_LE(mostInATurn, 4 * Net::InflateSliceSize) << "bytes written in one turn of the event loop";
}

} // namespace
