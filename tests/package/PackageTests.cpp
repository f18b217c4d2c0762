// The Debian package as CPack makes it from this build: its name, its files under /usr, the
// Depends that dpkg-shlibdeps computed, and installed files that fit together (menu entry,
// icon, AppStream data, manual pages and completion that know every option).

#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace fixtures;

namespace {

const QString BuildDir = QStringLiteral(WAVELOT_BUILD_DIR);
const QString SourceDir = QStringLiteral(WAVELOT_SOURCE_DIR);
const QString Version = QStringLiteral(WAVELOT_VERSION);
const QString AppStreamId = QStringLiteral("invalid.wavelot.Wavelot");

// Holds both output streams as raw bytes, so callers decode them only where they need text.
// exitCode starts at -1, which no check here accepts, until run() stores the tool's answer.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Encodes the program, arguments and folder as file names, so paths reach the tool in the bytes
// the file system uses.
ToolRun run(const QString& program, const QStringList& args, const QString& folder = {}) {
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(QFile::encodeName(a));
    ToolRun r;
    r.exitCode = runToolBytes(QFile::encodeName(program), bytes, &r.out, &r.err, 240000,
                              QFile::encodeName(folder));
    return r;
}

// An unreadable file gives the same empty array as an empty one. A missing file therefore shows up
// in the caller's check of the content, not here.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// One line of `dpkg-deb -c`.
struct Entry {
    // The listing's own ten-character form, such as -rw-r--r--, compared as text by the tests.
    QString mode;
    QString owner;
    // Empty unless the entry is a symbolic link, since the optional arrow part of the pattern then
    // captures nothing.
    QString linkTarget;
};

/// The package, made once for all the tests below, and unpacked.
class PackageTest : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the first test of the fixture. It packs, lists and
    // unpacks in that order and checks nothing itself: an early return leaves s_deb empty, and
    // SetUp turns that into a skip or a failure for each test.
    static void SetUpTestSuite() {
        // Held by pointer so that TearDownTestSuite decides when the folder and everything
        // unpacked in it are removed.
        s_dir = new QTemporaryDir;
        for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "gzip"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                s_missing = QString::fromLatin1(tool);
                return;
            }
        // The -B folder keeps the package out of the build tree. The build folder goes along
        // because cpack, when given no --config, looks for CPackConfig.cmake in the folder it runs
        // in.
        const ToolRun made = run(QStringLiteral(WAVELOT_CPACK),
                                 {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"),
                                  s_dir->filePath(QStringLiteral("out"))},
                                 BuildDir);
        // Both streams are kept, because SetUp prints this log when no package came out.
        s_cpackLog = made.out + made.err;
        const QStringList debs = QDir(s_dir->filePath(QStringLiteral("out")))
                                     .entryList({QStringLiteral("*.deb")}, QDir::Files);
        // Two packages count as a failure just as none does, since the tests below would not know
        // which one to read.
        if (made.exitCode != 0 || debs.size() != 1)
            return;
        s_deb = s_dir->filePath(QStringLiteral("out/") + debs.first());
        const ToolRun listed = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), s_deb});
        // Splits a line into mode, owner, path and link target. The path group is lazy but must
        // reach the end of the line, so blanks in "Wavelot Demo Side A.wav" stay in it, while "a
        // -> b" gives path a and target b. The leading "./" stays outside the group, so keys begin
        // with "usr/".
        static const QRegularExpression line(
            QStringLiteral(R"(^(\S+) (\S+)\s+\d+ \S+ \S+ \./(.*?)(?: -> (.*))?$)"));
        for (const QString& l : QString::fromUtf8(listed.out).split(QLatin1Char('\n'))) {
            const auto m = line.match(l);
            // Folders are listed with a closing slash and are left out, so their modes are not
            // compared. The empty piece after the last newline does not match at all.
            if (m.hasMatch() && !m.captured(3).endsWith(QLatin1Char('/')))
                s_entries[m.captured(3)] = {m.captured(1), m.captured(2), m.captured(4)};
        }
        s_root = s_dir->filePath(QStringLiteral("root"));
        // With -x the files are only unpacked: nothing is installed on the machine and no
        // maintainer script runs.
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), s_deb, s_root});
    }
    // Deleting the QTemporaryDir also removes its contents, so paths built from s_root are of no
    // use after this.
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    // Runs before each test. The missing tool must be asked about first, because it leaves s_deb
    // empty too and would otherwise be reported as a failed packing. Either outcome keeps the test
    // body from running.
    void SetUp() override {
        if (!s_missing.isEmpty())
            GTEST_SKIP() << s_missing.toStdString() << " is needed to make and read the package";
        ASSERT_FALSE(s_deb.isEmpty()) << "cpack made no single .deb:\n" << s_cpackLog.toStdString();
    }
    // Asked for a single field, dpkg-deb prints the value without its name. A field the package
    // lacks comes back empty.
    static QString field(const QString& name) {
        return QString::fromUtf8(
                   run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), s_deb, name}).out)
            .trimmed();
    }
    // Takes the path without a leading slash, in the same form as the keys of s_entries.
    static QString installed(const QString& path) { return s_root + QLatin1Char('/') + path; }

    // SetUpTestSuite fills these members and the tests only read them, so the tests do not depend
    // on their order.
    static inline QTemporaryDir* s_dir = nullptr;
    static inline QString s_missing;
    static inline QByteArray s_cpackLog;
    // Empty means that there is no usable package; it is set only once cpack succeeded with
    // exactly one .deb.
    static inline QString s_deb;
    static inline QString s_root;
    static inline std::map<QString, Entry> s_entries;
};

TEST_F(PackageTest, IsNamedAfterTheVersionAndTheArchitecture) {
    // The expected architecture comes from dpkg on this machine, so the test is not tied to one.
    // On amd64 the file must be called wavelot_, the version, then _amd64.deb.
    const QString arch =
        QString::fromUtf8(run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).out)
            .trimmed();
    EXPECT_EQ(QFileInfo(s_deb).fileName(), QStringLiteral("wavelot_%1_%2.deb").arg(Version, arch));
    EXPECT_EQ(field(QStringLiteral("Package")), QStringLiteral("wavelot"));
    EXPECT_EQ(field(QStringLiteral("Version")), Version);
    EXPECT_EQ(field(QStringLiteral("Architecture")), arch);
    EXPECT_FALSE(field(QStringLiteral("Maintainer")).isEmpty());
}

TEST_F(PackageTest, HoldsEveryFileUnderUsrAndTheProgramsInUsrBin) {
    const QStringList programs = {QStringLiteral("wavelot"),
                                  QStringLiteral("wavelot-split"),
                                  QStringLiteral("wavelot-split-archive"),
                                  QStringLiteral("wavelot-record"),
                                  QStringLiteral("Orvalo"),
                                  QStringLiteral("Quenfel")};
    for (const QString& p : programs) {
        const auto it = s_entries.find(QStringLiteral("usr/bin/") + p);
        // Has to be fatal: the next line reads through the iterator, which must not be the end.
        ASSERT_NE(it, s_entries.end()) << p.toStdString();
        // The whole mode string is compared, so a set-user-ID bit or write permission for the
        // group fails as surely as a missing execute bit.
        EXPECT_EQ(it->second.mode, QStringLiteral("-rwxr-xr-x")) << p.toStdString();
    }
    const QStringList files = {
        QStringLiteral("usr/share/applications/wavelot.desktop"),
        QStringLiteral("usr/share/icons/hicolor/scalable/apps/wavelot.svg"),
        QStringLiteral("usr/share/icons/hicolor/48x48/apps/wavelot.png"),
        QStringLiteral("usr/share/icons/hicolor/256x256/apps/wavelot.png"),
        QStringLiteral("usr/share/metainfo/") + AppStreamId + QStringLiteral(".metainfo.xml"),
        QStringLiteral("usr/share/man/man1/wavelot-split.1.gz"),
        QStringLiteral("usr/share/man/man1/wavelot-split-archive.1.gz"),
        QStringLiteral("usr/share/man/man1/wavelot.1.gz"),
        QStringLiteral("usr/share/man/man1/wavelot-record.1.gz"),
        QStringLiteral("usr/share/man/man1/Orvalo.1.gz"),
        QStringLiteral("usr/share/man/man1/Quenfel.1.gz"),
        QStringLiteral("usr/share/bash-completion/completions/wavelot-split"),
        QStringLiteral("usr/share/bash-completion/completions/wavelot-record"),
        QStringLiteral("usr/share/doc/wavelot/copyright"),
        QStringLiteral("usr/share/doc/wavelot/changelog.gz"),
        QStringLiteral("usr/share/wavelot/Wavelot Demo Side A.wav"),
    };
    for (const QString& f : files) {
        const auto it = s_entries.find(f);
        ASSERT_NE(it, s_entries.end()) << f.toStdString();
        EXPECT_EQ(it->second.mode, QStringLiteral("-rw-r--r--")) << f.toStdString();
    }
    // One completion file serves both commands: bash-completion looks a file up by command name,
    // and the link leads the second name to the first file. The target is relative, so it also
    // holds inside the unpacked tree.
    const auto link = s_entries.find(
        QStringLiteral("usr/share/bash-completion/completions/wavelot-split-archive"));
    ASSERT_NE(link, s_entries.end());
    EXPECT_EQ(link->second.linkTarget, QStringLiteral("wavelot-split"));

    // Only the programs in /usr/bin, everything under /usr and owned by root: no tests,
    // benchmarks or build tools.
    for (const auto& [path, entry] : s_entries) {
        EXPECT_TRUE(path.startsWith(QLatin1String("usr/"))) << path.toStdString();
        EXPECT_EQ(entry.owner, QStringLiteral("root/root")) << path.toStdString();
        if (path.startsWith(QLatin1String("usr/bin/"))) {
            // "usr/bin/" has 8 characters, so usr/bin/Orvalo leaves Orvalo to look up in the list.
            EXPECT_TRUE(programs.contains(path.mid(8))) << path.toStdString();
        }
    }
}

TEST_F(PackageTest, DependsAreComputedFromTheProgramsLibraries) {
    // The field is one comma-separated line and is searched for substrings. Where "(>=" is part of
    // the text, a minimum version must follow the name; "libavformat" and its like stop before the
    // number that the package name carries.
    const QString depends = field(QStringLiteral("Depends"));
    // None of these is named in the build: dpkg-shlibdeps found them in the binaries.
    for (const char* library :
         {"libc6 (>=", "libqt6core6 (>=", "libqt6widgets6 (>=", "libqt6multimedia6 (>=",
          "libavformat", "libavcodec", "libswresample", "libmp3lame0", "libtag1v5", "libstdc++6"})
        EXPECT_TRUE(depends.contains(QLatin1String(library)))
            << library << " in " << depends.toStdString();
    // A -dev package holds headers and link files for building, which a user of the programs does
    // not need.
    EXPECT_FALSE(depends.contains(QLatin1String("-dev"))) << depends.toStdString();
    EXPECT_TRUE(field(QStringLiteral("Recommends")).contains(QLatin1String("parallel")));
}

TEST_F(PackageTest, InstalledFilesFitTogether) {
    const QString desktop = QString::fromUtf8(
        readAll(installed(QStringLiteral("usr/share/applications/wavelot.desktop"))));
    // "Open with" hands the file to the program, and offers it for sound files.
    EXPECT_TRUE(desktop.contains(QLatin1String("\nExec=wavelot %f\n")));
    EXPECT_TRUE(desktop.contains(QLatin1String("\nMimeType=audio/")));
    // A bare name without folder or extension, which the desktop looks up in the icon theme; the
    // hicolor files of that name answer it.
    EXPECT_TRUE(desktop.contains(QLatin1String("\nIcon=wavelot\n")));

    const QString meta = QString::fromUtf8(readAll(installed(
        QStringLiteral("usr/share/metainfo/") + AppStreamId + QStringLiteral(".metainfo.xml"))));
    EXPECT_TRUE(meta.contains(QStringLiteral("<id>") + AppStreamId + QStringLiteral("</id>")));
    EXPECT_TRUE(meta.contains(QLatin1String(R"(<launchable type="desktop-id">wavelot.desktop<)")));
    EXPECT_TRUE(meta.contains(QLatin1String(R"(<icon type="stock">wavelot</icon>)")));
    // Ties the AppStream data to the build: raising the version without adding a release entry for
    // it fails here.
    EXPECT_TRUE(meta.contains(QStringLiteral("<release version=\"") + Version + QLatin1Char('"')));
    EXPECT_TRUE(meta.contains(QLatin1String("<image>https://")));

    // The PNG icons are of the size their folder says (width and height in the IHDR chunk).
    for (int size : {48, 256}) {
        const QByteArray png = readAll(
            installed(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/wavelot.png").arg(size)));
        // Fatal because be32 below reads up to byte 23 without a check of its own.
        ASSERT_GE(png.size(), 24) << size;
        ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n")) << size;
        // Reads four bytes, highest first. Each goes through uint8_t so that a byte above 127 is
        // not sign-extended into the higher ones. For width 256 the bytes 0, 0, 1, 0 give 1 << 8.
        auto be32 = [&](int at) {
            return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
                   (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
        };
        // The signature takes 8 bytes, the chunk length 4 and the chunk type 4, so the width
        // starts at 16 and the height at 20.
        EXPECT_EQ(be32(16), uint32_t(size));
        EXPECT_EQ(be32(20), uint32_t(size));
    }
    EXPECT_TRUE(
        readAll(installed(QStringLiteral("usr/share/icons/hicolor/scalable/apps/wavelot.svg")))
            .contains("<svg"));

    // Every manual page unpacks to a page about its program.
    for (const char* page :
         {"wavelot", "wavelot-split", "wavelot-split-archive", "Orvalo", "Quenfel"}) {
        // With -dc the text goes to standard output and the packed file stays as it is.
        const ToolRun unpacked =
            run(QStringLiteral("gzip"),
                {QStringLiteral("-dc"),
                 installed(QStringLiteral("usr/share/man/man1/%1.1.gz").arg(QLatin1String(page)))});
        EXPECT_EQ(unpacked.exitCode, 0) << page;
        // The title is in capitals with roff's escaped hyphen, so wavelot-split must begin with
        // .TH WAVELOT\-SPLIT.
        EXPECT_TRUE(
            unpacked.out.startsWith(".TH " + QByteArray(page).toUpper().replace("-", "\\-")))
            << page;
    }

    // The packaged (stripped) programs run: the listing of the packaged demo recording.
    const ToolRun help =
        run(installed(QStringLiteral("usr/bin/wavelot-split")), {QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    // wavelot-split writes its help to standard error, whereas the archive script further down
    // writes it to standard output; hence err here and out there.
    EXPECT_TRUE(help.err.startsWith("usage: wavelot-split"));
    const ToolRun listed =
        run(installed(QStringLiteral("usr/bin/wavelot-split")),
            {installed(QStringLiteral("usr/share/wavelot/Wavelot Demo Side A.wav"))});
    EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out.count('\n'), 5) << listed.out.toStdString(); // headings and four songs
    const ToolRun archiveHelp =
        run(installed(QStringLiteral("usr/bin/wavelot-split-archive")), {QStringLiteral("--help")});
    EXPECT_EQ(archiveHelp.exitCode, 0);
    EXPECT_TRUE(archiveHelp.out.startsWith("usage: wavelot-split-archive"));
}

// --- the manual page and the completion against the program's own option list -------------

QSet<QString> optionsIn(const QString& text, const QString& dashes) {
    // A set, because an option is usually mentioned several times in a text.
    QSet<QString> found;
    // At least two characters, with a letter at both ends, so "split-at=" gives split-at and a
    // trailing hyphen is not taken in.
    static const QRegularExpression name(QStringLiteral("[a-z][a-z-]*[a-z]"));
    qsizetype at = 0;
    while ((at = text.indexOf(dashes, at)) >= 0) {
        // Moves on even when no name follows, otherwise the loop would find the same dashes
        // forever.
        at += dashes.size();
        // Anchored right behind the dashes, so a run of dashes does not pick up some later word.
        // Escaped hyphens are undone first: in the manual's \-\-split\-at the search stops behind
        // the first four characters, the rest becomes split-at, and --split-at is stored.
        const auto m = name.match(text.mid(at).replace(QLatin1String("\\-"), QLatin1String("-")), 0,
                                  QRegularExpression::NormalMatch,
                                  QRegularExpression::AnchorAtOffsetMatchOption);
        if (m.hasMatch())
            found.insert(QStringLiteral("--") + m.captured());
    }
    return found;
}

// QSet has no fixed order; sorted lists can be compared and print readably when they differ.
QStringList sorted(const QSet<QString>& s) {
    QStringList l(s.begin(), s.end());
    l.sort();
    return l;
}

// Works on the built program and the source files, not on the package, so it is a plain TEST and
// runs without the Debian tools.
TEST(PackageText, ManualPageAndCompletionKnowEveryOptionOfHelp) {
    QByteArray usage;
    QByteArray help;
    runToolBytes(WAVELOT_SPLIT_PATH, {"--help"}, &usage, &help);
    const QSet<QString> programs = optionsIn(QString::fromUtf8(help), QStringLiteral("--"));
    // Guards the loop below, which would pass without checking anything if the help text came back
    // empty.
    ASSERT_TRUE(programs.contains(QStringLiteral("--threshold")));

    const QString manual =
        QString::fromUtf8(readAll(SourceDir + QStringLiteral("/packaging/wavelot-split.1")));
    const QSet<QString> manuals = optionsIn(manual, QStringLiteral("\\-\\-"));
    const QString completion = QString::fromUtf8(
        readAll(SourceDir + QStringLiteral("/packaging/completion/wavelot-split")));
    // Only the quoted option list is searched, so options mentioned elsewhere in the completion
    // script do not count.
    const auto start = completion.indexOf(QLatin1String("_wavelot_split_options=\""));
    ASSERT_GE(start, 0);
    // The text searched for above is 24 characters long including its opening quote, so this finds
    // the closing one.
    const auto end = completion.indexOf(QLatin1Char('"'), start + 24);
    const QSet<QString> completions =
        optionsIn(completion.mid(start, end - start), QStringLiteral("--"));

    for (const QString& o : programs) {
        EXPECT_TRUE(manuals.contains(o)) << o.toStdString() << " is not in the manual page";
        EXPECT_TRUE(completions.contains(o)) << o.toStdString() << " is not completed";
    }
    // The loop goes one way only, from the help text to the other two. This also catches an option
    // that just one of manual and completion has, even if the help does not mention it.
    EXPECT_EQ(sorted(manuals), sorted(completions));
}

/// Runs the completion function for the words typed so far (the last one being completed)
/// under bash-completion, as bash does on Tab; answers the offered words.
QStringList complete(const QString& function, const QStringList& words) {
    // "$1" is the completion file: bash -c takes the argument after the script as $0 and the next
    // one as $1.
    QString script = QStringLiteral("source /usr/share/bash-completion/bash_completion\n"
                                    "source \"$1\"\n"
                                    "COMP_WORDS=(");
    // Quoting keeps an empty last word as a word of its own, which stands for Tab after a blank.
    // The words themselves must not contain a single quote.
    for (const QString& w : words)
        script += QLatin1Char('\'') + w + QStringLiteral("' ");
    // For wavelot-split, --split-at and an empty word, COMP_CWORD becomes 2, the index of the word
    // being completed. The numbers are filled into this piece alone, so the words added before are
    // not touched, and %s is no place marker for arg() and reaches printf intact.
    script += QStringLiteral(")\nCOMP_CWORD=%1\nCOMP_LINE=\"${COMP_WORDS[*]}\"\n"
                             "COMP_POINT=${#COMP_LINE}\n%2\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n")
                  .arg(words.size() - 1)
                  .arg(function);
    const ToolRun r = run(QStringLiteral("bash"),
                          {QStringLiteral("-c"), script, QStringLiteral("bash"),
                           SourceDir + QStringLiteral("/packaging/completion/wavelot-split")});
    // With nothing offered, printf still prints one empty line; skipping empty parts turns that
    // into an empty list.
    QStringList offered = QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The order of the offers does not matter, but expected lists must be in text order, as in 16,
    // 32, 8.
    offered.sort();
    return offered;
}

TEST(PackageText, CompletionOffersOptionsAndTheirValues) {
    if (!QFile::exists(QStringLiteral("/usr/share/bash-completion/bash_completion")))
        GTEST_SKIP() << "bash-completion is not installed";
    struct Case {
        const char* function;
        QStringList words;
        QStringList offered;
    };
    // An empty expected list is a check too: nothing may be offered for the value of --threshold,
    // nor for --exp after the two folders.
    const std::vector<Case> cases = {
        {"_wavelot_split", {"wavelot-split", "--sp"}, {"--split-at"}},
        {"_wavelot_split", {"wavelot-split", "--split-at", ""}, {"middle", "start"}},
        {"_wavelot_split", {"wavelot-split", "--as", "a"}, {"aac", "acm", "aiff", "au"}},
        {"_wavelot_split", {"wavelot-split", "--bits", ""}, {"16", "32", "8"}},
        {"_wavelot_split", {"wavelot-split", "--threshold", ""}, {}},
        {"_wavelot_split", {"wavelot-split", "--no"}, {"--no-tags"}},
        // The archive script: its own options first, wavelot-split's after the two folders.
        {"_wavelot_split_archive", {"wavelot-split-archive", "--jo"}, {"--joblog", "--jobs"}},
        {"_wavelot_split_archive", {"wavelot-split-archive", "/in", "/out", "--equ"}, {"--equal"}},
        {"_wavelot_split_archive", {"wavelot-split-archive", "/in", "/out", "--exp"}, {}},
    };
    // The check is not fatal, so one wrong case does not hide the others, and the typed words in
    // the message tell which it was.
    for (const Case& c : cases)
        EXPECT_EQ(complete(QString::fromLatin1(c.function), c.words), c.offered)
            << c.words.join(QLatin1Char(' ')).toStdString();
}

} // namespace
