/*
 * Texts are stored as a 32-bit byte length followed by their UTF-8 bytes, and data files are read
 * only when present and replaced only after a whole write.
 */
#include "io/datafiles.h"

#include "graphics/errors.h"
#include "platform/streams.h"

#include <QByteArray>
#include <QFileInfo>

namespace Corvanith::IO {

void WriteText(Platform::TStream& Stream, const QString& Text)
{
    const QByteArray bytes = Text.toUtf8();
    // ReadText reads the length back as a signed 32-bit value, so a longer text would come back as
    // a negative length, that is, as empty.
    if (bytes.size() > INT32_MAX)
        throw EStreamError("A text is too long to store");
    Stream.WriteUInt32(uint32_t(bytes.size()));
    Stream.WriteBuffer(bytes.constData(), int32_t(bytes.size()));
}

QString ReadText(Platform::TStream& Stream)
{
    const auto length = int32_t(Stream.ReadUInt32());
    // A stored 0xFFFFFFFF casts to -1 and so reads as the empty text.
    if (length <= 0)
        return {};
    // Checked before the buffer is allocated, so a damaged length cannot size it.
    if (length > Stream.Remaining())
        throw EStreamError("A data file ends inside a text");
    QByteArray bytes(length, Qt::Uninitialized);
    Stream.ReadBuffer(bytes.data(), length);
    return QString::fromUtf8(bytes);
}

void ReadFileIfExists(const QString& FileName, const std::function<void(Platform::TStream&)>& Read)
{
    const QFileInfo file(FileName);
    if (!file.exists())
        return;
    // Opening a pipe would wait for a writer for ever.
    if (!file.isFile())
        throw EStreamError("Cannot open file \"" + FileName.toStdString() + "\". It is not a regular file.");
    Platform::TFileStream stream(FileName, Platform::TFileMode::fmOpenRead);
    Read(stream);
}

void ReplaceFile(const QString& FileName, const std::function<void(Platform::TStream&)>& Write)
{
    Platform::TSaveFileStream stream(FileName);
    // If Write throws, Commit is never reached and FileName keeps its old contents.
    Write(stream);
    stream.Commit();
}

} // namespace Corvanith::IO
