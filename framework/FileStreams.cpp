// The class library's file errors over QFile and QSaveFile.
#include "framework/FileStreams.h"

#include "framework/StreamIO.h"

#include <QDir>
#include <QFileInfo>

void OpenFileForReading(QFile& file) {
    // Opening a FIFO blocks until a writer comes, and a device may never end: only regular files are read.
    const QFileInfo info(file.fileName());
    // A name that does not exist passes this check and reaches open, which fails with the system's
    // reason.
    if (info.exists() && !info.isFile())
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". Not a regular file")
                              .arg(QDir::toNativeSeparators(file.fileName())));
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                              .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
}

void OpenSaveFile(QSaveFile& file) {
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
}

bool FlushAndCommit(QSaveFile& file) {
    // When the flush fails, commit is not called, so the old file stays in place. QSaveFile then
    // discards the temporary when it is destroyed without a commit.
    return file.flush() && file.commit();
}

void CommitSaveFile(QSaveFile& file) {
    if (!FlushAndCommit(file))
        throw EWriteError(QStringLiteral("Stream write error: \"%1\". %2")
                              .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
}

void WriteBuffer(QIODevice& device, const void* buffer, qint64 count) {
    if (!WriteExact(device, buffer, count)) {
        const QString reason = device.errorString();
        // When the device gives no reason, or only Qt's default "Unknown error", the message
        // carries no reason at all.
        throw EWriteError(reason.isEmpty() || reason == QLatin1String("Unknown error")
                              ? QStringLiteral("Stream write error")
                              : QStringLiteral("Stream write error. %1").arg(reason));
    }
}
