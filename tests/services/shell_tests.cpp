/*
 * Runs small shell scripts from a temporary folder to check how programs are started and waited
 * for. ShellAndWait is judged by its return value, by what a script writes to an output file, and
 * by a marker file that appears only if text is wrongly run as a command. For ShellOpen, refusals
 * are checked.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/shell.h"
#include "support/testsupport.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

class ShellTest : public ::testing::Test {
protected:
    QString Script(const QString& name, const QByteArray& body) const {
        const QString path = dir_.path() + "/" + name;
        // EXPECT is used because ASSERT cannot stand in a function that returns a value. The
        // execute permission is set afterwards, as the script is started directly.
        EXPECT_TRUE(WriteFile(path, "#!/bin/sh\n" + body));
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return path;
    }
    QString Out() const { return dir_.path() + "/out.txt"; }
    QTemporaryDir dir_;
};

TEST_F(ShellTest, ReturnsExitStatus) {
    const struct {
        const char* body;
        int status;
    } cases[] = {
        {"exit 0\n", 0},
        {"exit 7\n", 7},
        {"exit 255\n", 255},
        {"kill -TERM $$\nsleep 5\n", 128 + 15},  // ended by a signal, reported as shells do
    };
    for (const auto& c : cases) EXPECT_EQ(ShellAndWait(Script("s.sh", c.body), {}), c.status) << c.body;
}

TEST_F(ShellTest, WaitsAndPassesArgumentsUnchanged) {
    // The pause makes a call that returns too early fail, since the output would not be there yet.
    // The shift takes the output path away, so the loop prints only the arguments under test.
    const QString script = Script("args.sh", "sleep 0.2\nout=$1; shift\n"
                                             "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$out\"\n");
    const QString marker = dir_.path() + "/marker";
    // If a shell parsed these, $HOME and * would expand, the empty argument could vanish and touch
    // would create the marker.
    const QStringList args = {"two words", "\"quoted\"", "it's", "$HOME", "*", "",
                              "; touch " + marker, "$(touch " + marker + ")", "back\\slash"};
    EXPECT_EQ(ShellAndWait(script, QStringList{Out()} + args), 0);
    QString expected;
    for (const QString& a : args) expected += "[" + a + "]\n";
    EXPECT_EQ(QString::fromUtf8(ReadFile(Out())), expected);
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(ShellTest, ChildInheritsNoDescriptor) {
    const QString probe = dir_.path() + "/leak-probe.txt";
    ASSERT_TRUE(WriteFile(probe, "x"));
    // Opened the careless way: no close-on-exec. And once more at a high number.
    const int fd = ::open(QFile::encodeName(probe).constData(), O_RDONLY);
    ASSERT_GE(fd, 3);
    // A copy made by dup2 has no close-on-exec flag either, so it too would reach a child unless
    // closed.
    const int high = ::dup2(fd, 200);
    ASSERT_EQ(high, 200);
    // The script redirects its own output and then becomes ls, which lists the descriptors it
    // inherited.
    const QString script = Script("fds.sh", "exec >\"$1\"\nexec ls -l /proc/self/fd/\n");
    const int status = ShellAndWait(script, {Out()});
    ::close(fd);
    ::close(high);
    ASSERT_EQ(status, 0);
    const QByteArray listing = ReadFile(Out());
    ASSERT_FALSE(listing.isEmpty());
    EXPECT_FALSE(listing.contains("leak-probe")) << listing.constData();
    EXPECT_FALSE(listing.contains(" 200 ->")) << listing.constData();
}

TEST_F(ShellTest, UnstartableProgramGivesMinusOne) {
    const QString plain = dir_.path() + "/plain.txt";
    ASSERT_TRUE(WriteFile(plain, "not a program"));
    const QString marker = dir_.path() + "/marker";
    // A bare "sh" is refused too, so PATH is not searched, and a whole command line is not split
    // into program and arguments.
    for (const QString& program : {dir_.path() + "/missing", plain, dir_.path(), QString(),
                                   "/bin/sh -c 'touch " + marker + "'", QString("sh")}) {
        EXPECT_EQ(ShellAndWait(program, {"-c", "touch " + marker}), -1) << program.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(ShellTest, ShellOpenRefusesWhatIsNeitherFileNorWebAddress) {
    for (const char* what : {"", "javascript:alert(1)", "ftp://example.invalid/x",
                             "no-such-relative-file-kestrune", "smb://host/share"})
        EXPECT_FALSE(ShellOpen(what)) << what;
}

}  // namespace
