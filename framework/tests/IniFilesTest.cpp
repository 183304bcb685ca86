// The settings file: case-blind lookup with the first match winning, writes that change only the value's
// bytes or append, robustness against odd text, and failures that leave the file alone.
#include "framework/IniFiles.h"
#include "framework/testing/FakeClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Each test works in a fresh temporary folder that is removed when the test ends; Store writes raw
// bytes to the settings file and Stored reads them back.
class IniFileTest : public ::testing::Test {
protected:
    QString Path(const QString& name = "Lusidor.ini") const { return Folder.filePath(name); }

    void Store(const QByteArray& content) {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A missing file reads as a marker, so that it never compares equal to empty content.
    QByteArray Stored() const {
        QFile file(Path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir Folder;
};

// Line endings are mixed (CRLF, one bare LF after aru=1, none after the last line), with spaces
// around '=', an indented key, a commented-out duplicate key and a value that ends in a backslash;
// the write tests check that each of these is kept.
const QByteArray settings = "; Lusidor settings\r\n"
                            "[System]\r\n"
                            "PLMnamefile=vs56_512.spe\r\n"
                            "BasePort = 300\r\n"
                            "\r\n"
                            "[VideoCamera]\r\n"
                            "  NFrame =  2.5   \r\n"
                            "aru=1\n"
                            "; gamma=0\r\n"
                            "gamma=1\r\n"
                            "\r\n"
                            "[PATH]\r\n"
                            "Images=IMAGES\\\r\n"
                            "\r\n"
                            "[Desktop]\r\n"
                            "Mode=0";

// Bytes of the heap in use (zero under a sanitizer that keeps its own heap).
qint64 HeapInUse() {
    // uordblks counts bytes in use from the arena and hblkhd those in mmapped blocks; their sum is
    // the heap in use.
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

} // namespace

TEST_F(IniFileTest, Read_IgnoresCaseTrimsValuesAndSkipsComments) {
    Store(settings);
    const TIniFile ini(Path());
    // Section and key match in any case, and "BasePort = 300" gives "300" without its spaces.
    EXPECT_EQ(ini.ReadString("system", "BASEPORT", "356"), "300");
    EXPECT_EQ(ini.ReadString("Videocamera", "nframe", "1"), "2.5");
    // "; gamma=0" is a comment, so the lookup finds gamma=1.
    EXPECT_EQ(ini.ReadString("Videocamera", "gamma", "?"), "1");
    EXPECT_EQ(ini.ReadString("PATH", "Images", "?"), "IMAGES\\");
    EXPECT_EQ(ini.ReadInteger("DESKTOP", "mode", 5), 0);
    EXPECT_EQ(ini.ReadString("Videocamera", "zoom", "1"), "1");
    EXPECT_EQ(ini.ReadString("Nowhere", "Mode", "d"), "d");
}

TEST_F(IniFileTest, Write_ChangesOnlyTheValuesAndAppendsWhatIsMissing) {
    Store(settings);
    TIniFile ini(Path());
    // Only the value's bytes change: "  NFrame =  2.5   " keeps its padding, and aru=0 keeps its
    // bare LF.
    ini.WriteString("Videocamera", "nframe", "1.0");
    ini.WriteInteger("videocamera", "ARU", 0);
    // A missing key is appended after the section's last key, ahead of its blank line, while
    // Mode=0, which had no line end, gets one before [Extra] follows it.
    ini.WriteInteger("Videocamera", "addframe", 1);
    ini.WriteInteger("DeskTop", "Mode", 2);
    ini.WriteString("Extra", "Key", "v");
    EXPECT_EQ(Stored(), "; Lusidor settings\r\n"
                        "[System]\r\n"
                        "PLMnamefile=vs56_512.spe\r\n"
                        "BasePort = 300\r\n"
                        "\r\n"
                        "[VideoCamera]\r\n"
                        "  NFrame =  1.0   \r\n"
                        "aru=0\n"
                        "; gamma=0\r\n"
                        "gamma=1\r\n"
                        "addframe=1\r\n"
                        "\r\n"
                        "[PATH]\r\n"
                        "Images=IMAGES\\\r\n"
                        "\r\n"
                        "[Desktop]\r\n"
                        "Mode=2\r\n"
                        "[Extra]\r\n"
                        "Key=v\r\n");
    EXPECT_EQ(TIniFile(Path()).ReadInteger("Desktop", "Mode", 0), 2);
}

TEST_F(IniFileTest, FirstMatchWins_ForSectionsAndKeys) {
    // "orphan=1" comes before any section, so it belongs to none; [A] and [a] are one section, of
    // which only the first counts.
    Store("orphan=1\n[A]\nk=1\nK=2\n[a]\nk=3\nx=4\n");
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("a", "k", "d"), "1");
    EXPECT_EQ(ini.ReadString("A", "x", "d"), "d");
    EXPECT_EQ(ini.ReadString("A", "orphan", "d"), "d");
    // Only the first matching key changes (k=9, K=2 stays), and x, found only in the second [a],
    // is appended to the first.
    ini.WriteString("a", "K", "9");
    ini.WriteString("a", "x", "5");
    EXPECT_EQ(Stored(), "orphan=1\n[A]\nk=9\nK=2\nx=5\n[a]\nk=3\nx=4\n");
}

TEST_F(IniFileTest, ReadInteger_DecimalOrDollarHexElseTheDefault) {
    // -12 is read despite its spaces, $1F gives 31, while 0x10 and the empty value both give the
    // integer default, yet ReadString returns the empty value itself.
    Store("[S]\na= -12 \nb=$1F\nc=0x10\ne=\n");
    const TIniFile ini(Path());
    EXPECT_EQ(ini.ReadInteger("S", "a", 7), -12);
    EXPECT_EQ(ini.ReadInteger("S", "b", 7), 31);
    EXPECT_EQ(ini.ReadInteger("S", "c", 7), 7);
    EXPECT_EQ(ini.ReadInteger("S", "e", 7), 7);
    EXPECT_EQ(ini.ReadString("S", "e", "d"), "");
}

TEST_F(IniFileTest, MissingFile_ReadsDefaultsAndIsCreatedByTheFirstWrite) {
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("PATH", "Images", "IMAGES\\"), "IMAGES\\");
    ini.WriteInteger("DeskTop", "Mode", 1);
    // The first write creates the file with the section's name as written and CRLF line ends.
    EXPECT_EQ(Stored(), "[DeskTop]\r\nMode=1\r\n");
}

TEST_F(IniFileTest, OddText_IsReadWithoutHarmAndKeptOnWrite) {
    // The text has a leading byte-order mark, bare CR line ends, a NUL inside a bracket line,
    // invalid UTF-8 bytes and a line of a megabyte of '='.
    QByteArray odd = "\xEF\xBB\xBF[System]\rBasePort=320\r[x";
    odd += '\0';
    odd += "y\r[broken\rk=\xFF\xFE\r" + QByteArray(1 << 20, '=') +
           "\r[ Padded ] trailing\rv = w\rt=C:\\ \xE3\ru= \xEF\xBB\xBF era]";
    Store(odd);
    TIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("System", "BasePort", "356"), "320");
    // "[ Padded ] trailing" is found as "padded": the name's padding and the text after its
    // bracket do not count.
    EXPECT_EQ(ini.ReadString("padded", "V", "d"), "w");
    // The lone byte \xE3 reads as a replacement character.
    EXPECT_EQ(ini.ReadString("padded", "t", "d"),
              QStringLiteral("C:\\ ") + QChar(QChar::ReplacementCharacter));
    // A byte-order mark inside the file belongs to its value, which reads and writes back as it stands.
    const QString marked = ini.ReadString("padded", "u", "d");
    EXPECT_EQ(marked, QChar(0xFEFF) + QStringLiteral(" era]"));
    ini.WriteString("padded", "u", marked);
    // Writing back the value just read leaves every byte of the file as it was, the invalid ones
    // included.
    EXPECT_EQ(Stored(), odd);
    ini.WriteString("System", "PLMnamefile", "a");
    // Neither unclosed bracket starts a section, so [System] runs on to "[ Padded ]".
    QByteArray expected = odd;
    // The new line ends in a bare CR, as the file's own lines do.
    expected.insert(odd.indexOf("[ Padded ]"), "PLMnamefile=a\r");
    EXPECT_EQ(Stored(), expected);
}

TEST_F(IniFileTest, Failures_RaiseAndLeaveTheFileAlone) {
    TIniFile unreadable(Folder.path()); // a folder cannot be read as a file
    EXPECT_EQ(unreadable.GetReadError(),
              "Cannot open file \"" + QDir::toNativeSeparators(Folder.path()) + "\". Not a regular file");
    EXPECT_EQ(unreadable.ReadString("S", "k", "d"), "d");
    EXPECT_THROW(unreadable.WriteString("S", "k", "v"), EIniFileException);

    TIniFile nowhere(Folder.filePath("no/such/folder/Lusidor.ini"));
    // A write does not create missing folders.
    EXPECT_THROW(nowhere.WriteString("S", "k", "v"), EIniFileException);

    Store(settings);
    TIniFile ini(Path());
    EXPECT_THROW(ini.WriteString("S", "k", "two\nlines"), EIniFileException);
    EXPECT_THROW(ini.WriteString("S\r", "k", "v"), EIniFileException);
    // Keys with '=', ';', '[', outer spaces or no text, and sections with ']', a leading space or
    // no text, are all refused.
    for (const auto& [section, key] : std::vector<std::pair<QString, QString>>{{"S", "a=b"},
                                                                               {"S", ";k"},
                                                                               {"S", "[k"},
                                                                               {"S", " k"},
                                                                               {"S", "k "},
                                                                               {"S", ""},
                                                                               {"S]", "k"},
                                                                               {" S", "k"},
                                                                               {"", "k"}})
        EXPECT_THROW(ini.WriteString(section, key, "v"), EIniFileException)
            << section.toStdString() << "/" << key.toStdString();
    // None of the refused writes changed a byte.
    EXPECT_EQ(Stored(), settings);
}

TEST_F(IniFileTest, TwoHandles_KeepEachOthersWrites) {
    Store(settings);
    TIniFile first(Path());
    TIniFile second(Path());
    first.WriteInteger("Desktop", "Mode", 2);
    second.WriteString("Videocamera", "nframe", "1.0");
    second.WriteString("New", "key", "x");
    // If a write started from the handle's copy rather than the file, this one would drop second's
    // two writes.
    first.WriteInteger("Videocamera", "aru", 0);
    const TIniFile reread(Path());
    EXPECT_EQ(reread.ReadInteger("Desktop", "Mode", -1), 2);
    EXPECT_EQ(reread.ReadString("Videocamera", "nframe", ""), "1.0");
    EXPECT_EQ(reread.ReadString("New", "key", ""), "x");
    EXPECT_EQ(reread.ReadInteger("Videocamera", "aru", -1), 0);
    EXPECT_EQ(first.ReadString("New", "key", ""), "x"); // a write also refreshes the handle's own copy
    // No lock file is left after the writes.
    EXPECT_FALSE(QFile::exists(Path() + ".lock"));
}

TEST_F(IniFileTest, LargeFile_AHandleHoldsLittleMoreThanItsBytesThroughReadsAndWrites) {
    const QByteArray large = QByteArray(1'000'000, '\n') + settings;
    Store(large);
    // Taken before the handle exists, so heldBytes counts what the handle holds; under a sanitizer
    // both readings are zero and the bounds hold trivially.
    const qint64 before = HeapInUse();
    const auto heldBytes = [&] { return HeapInUse() - before; };
    TIniFile ini(Path());
    EXPECT_LT(heldBytes(), 2 * large.size());
    EXPECT_EQ(ini.ReadInteger("Desktop", "Mode", -1), 0);
    ini.WriteInteger("DeskTop", "Mode", 1);
    ini.WriteInteger("Videocamera", "addframe", 1);
    EXPECT_LT(heldBytes(), 2 * large.size());
    QByteArray expected = large;
    // The appended line ends in a bare LF here, where the same append in the smaller file ended in
    // CRLF; this file's leading lines end in LF.
    expected.replace("Mode=0", "Mode=1").replace("gamma=1\r\n", "gamma=1\r\naddframe=1\n");
    EXPECT_EQ(Stored(), expected);
}

TEST_F(IniFileTest, Lock_ALeftOverOneIsTakenAtOnceAndOneThatCannotBeHadFailsInTime) {
    Store(settings);
    const QString lockName = Path() + ".lock";
    FakeClock clock(1000, 1); // one tick per reading: the wait is counted in polls, never in real time
    TIniFile ini(Path());
    // Lock files of programs that died while writing, in whatever state they were left.
    for (const QByteArray& leftOver : {QByteArray(), QByteArray("12345\nLusidor\nelsewhere\n")}) {
        QFile file(lockName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(leftOver);
        file.close();
        const uint32_t before = clock.Now;
        ini.WriteInteger("Desktop", "Mode", 1);
        EXPECT_LT(clock.Now - before, 10u) << leftOver.constData();
        EXPECT_FALSE(QFile::exists(lockName));
    }
    const QByteArray written = Stored();

    // Returns the clock readings the failed write spent; the message names the settings file and
    // the lock file and ends with the reason.
    const auto failure = [&](const QString& expected) {
        const uint32_t before = clock.Now;
        try {
            ini.WriteInteger("Desktop", "Mode", 2);
            ADD_FAILURE() << "written without the lock";
        } catch (const EIniFileException& e) {
            EXPECT_TRUE(e.message().startsWith("Unable to lock " + Path() + " for writing: " + lockName))
                << e.what();
            EXPECT_TRUE(e.message().endsWith(expected)) << e.what();
        }
        return clock.Now - before;
    };
    // Held by a writer that never lets go (the system's lock conflicts between two opens of one process).
    const int holder = ::open(QFile::encodeName(lockName).constData(), O_RDWR | O_CREAT, 0666);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    const uint32_t waited = failure(" has been held by another program for 5 seconds");
    // With one tick per reading, the wait lasts at least LockWaitMs ticks and ends within 100
    // more.
    EXPECT_GE(waited, TIniFile::LockWaitMs);
    EXPECT_LT(waited, TIniFile::LockWaitMs + 100);
    ::close(holder);
    QFile::remove(lockName);
    // A folder in the lock's place fails at once.
    ASSERT_TRUE(QDir().mkdir(lockName));
    // The system's own words for it, in whatever language the test runs in.
    EXPECT_LT(failure(": " + qt_error_string(EISDIR)), 10u);
    // Neither failed write changed the file.
    EXPECT_EQ(Stored(), written);
}
