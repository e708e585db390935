/*
 * Builds small archives with libzip itself and checks what the Zip functions accept, what they
 * write to disk and which reason they give for a refusal. Archives and output folders live in a
 * temporary folder of the fixture, so a test starts with an empty one. A test writes an archive,
 * calls CheckArchive or ExtractFlat on it, then reads the output folder back. Separately, one test
 * parses a share listing from a fixed text and touches no disk.
 */
#include "platform/shares/Shares.h"
#include "platform/zip/Zip.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

namespace {

// One archive entry to write. For a link, data holds the target path. The field order matters,
// since the tests fill it by position: {"Setup.exe", "x", false, true} is an encrypted plain file.
struct Member {
    QString name;
    QByteArray data;
    bool link = false;
    bool encrypt = false;
};

// Writes an archive with libzip itself.
bool MakeZip(const QString& path, const QList<Member>& members) {
    int err = 0;
    // Truncating lets a test reuse one archive name: without it, bad.zip would still hold the
    // members of the case before.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    for (const Member& m : members) {
        // libzip reads the buffer only in zip_close and, with the last argument 1, releases it
        // with free(), so it has to come from malloc. The extra byte keeps the request above zero
        // for an empty member.
        void* copy = malloc(size_t(m.data.size()) + 1);
        memcpy(copy, m.data.constData(), size_t(m.data.size()));
        zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(m.data.size()), 1);
        const zip_int64_t i = zip_file_add(z, m.name.toUtf8().constData(), src, ZIP_FL_OVERWRITE);
        if (i < 0) return false;
        // A zip link is an ordinary member whose Unix mode, kept in the upper 16 bits of the
        // attributes, has the link type.
        if (m.link) zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777) << 16);
        if (m.encrypt && zip_file_set_encryption(z, zip_uint64_t(i), ZIP_EM_AES_256, "secret") != 0) return false;
    }
    return zip_close(z) == 0;
}

class ZipTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString P(const QString& n) const { return dir.path() + "/" + n; }
};

TEST_F(ZipTest, MemberNamesThatLeaveTheFolderAreUnsafe) {
    // Only a whole ".." component counts, so "..data" passes, while "a/.." is refused although it
    // stays inside. A backslash separates components like a slash.
    const QList<QPair<QString, bool>> cases = {
        {"Setup.exe", true},     {"disk1/setup.exe", true}, {"a/./b", true},       {"..data", true},
        {"../x", false},         {"a/../../x", false},      {"/etc/passwd", false}, {"C:/x", false},
        {"..\\x", false},        {"", false},               {"a/..", false}};
    for (const auto& c : cases) EXPECT_EQ(Zip::IsSafeMemberName(c.first), c.second) << c.first.toStdString();
}

TEST_F(ZipTest, ExtractsFlatReplacingFiles) {
    ASSERT_TRUE(MakeZip(P("p.zip"), {{"disk1/Setup.exe", "installer"}, {"disk1/sub/data.cab", "cab"}, {"top.txt", "t"}}));
    QDir().mkpath(P("out"));
    // The old file is longer than its replacement: writing "t" over "old" without truncating would
    // leave "tld".
    QFile old(P("out/top.txt"));
    old.open(QIODevice::WriteOnly);
    old.write("old");
    old.close();
    QString error;
    QStringList files;
    ASSERT_TRUE(Zip::ExtractFlat(P("p.zip"), P("out"), error, &files)) << error.toStdString();
    EXPECT_EQ(files.size(), 3);
    QFile a(P("out/Setup.exe")), b(P("out/data.cab")), c(P("out/top.txt"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && c.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), QByteArray("installer"));
    EXPECT_EQ(b.readAll(), QByteArray("cab"));
    EXPECT_EQ(c.readAll(), QByteArray("t"));
    EXPECT_FALSE(QFileInfo::exists(P("out/disk1")));
}

TEST_F(ZipTest, RefusedArchivesExtractNothing) {
    QDir().mkpath(P("out"));
    struct Case {
        const char* what;
        QList<Member> members;
        const char* reason;
    };
    const QList<Case> cases = {
        {"dot-dot", {{"ok.txt", "x"}, {"../../evil", "x"}}, "outside its folder"},
        {"absolute", {{"/tmp/evil", "x"}}, "outside its folder"},
        {"link", {{"ok.txt", "x"}, {"lnk", "/etc/passwd", true}}, "a link"},
        {"encrypted", {{"Setup.exe", "x", false, true}}, "encrypted"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(MakeZip(P("bad.zip"), c.members)) << c.what;
        QString error;
        EXPECT_FALSE(Zip::CheckArchive(P("bad.zip"), error)) << c.what;
        EXPECT_TRUE(error.contains(c.reason)) << c.what << ": " << error.toStdString();
        // Extraction has to refuse by itself, whatever an earlier check returned. In the "dot-dot"
        // and "link" cases a good member comes first, so an empty folder shows that nothing is
        // written before the whole list has been examined.
        EXPECT_FALSE(Zip::ExtractFlat(P("bad.zip"), P("out"), error)) << c.what;
        EXPECT_TRUE(QDir(P("out")).isEmpty()) << c.what;
    }
}

TEST_F(ZipTest, DamagedArchiveIsRefused) {
    ASSERT_TRUE(MakeZip(P("p.zip"), {{"Setup.exe", QByteArray(5000, 'A')}, {"b.txt", "bbb"}}));
    QFile f(P("p.zip"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    QString error;
    QList<Zip::Member> members;
    ASSERT_TRUE(Zip::CheckArchive(P("p.zip"), error, &members));
    EXPECT_EQ(members.size(), 2);
    // A changed data byte: the member's checksum no longer matches.
    bytes[60] = char(bytes[60] ^ 0x20);
    // Reading left the position at the end; without the seek the changed bytes would be appended
    // instead of replacing the old ones.
    f.seek(0);
    f.write(bytes);
    f.close();
    EXPECT_FALSE(Zip::CheckArchive(P("p.zip"), error));
    EXPECT_TRUE(error.contains("damaged")) << error.toStdString();
    QDir().mkpath(P("out"));
    EXPECT_FALSE(Zip::ExtractFlat(P("p.zip"), P("out"), error));
    EXPECT_FALSE(QFileInfo::exists(P("out/Setup.exe")));
    // A cut archive has no directory.
    QFile cut(P("cut.zip"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 2));
    cut.close();
    EXPECT_FALSE(Zip::CheckArchive(P("cut.zip"), error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(SharesTest, UsershareInfoIsParsed) {
    const QString text = "[data]\npath=/srv/data\ncomment=Measured data\nusershare_acl=Everyone:R,\nguest_ok=y\n\n"
                         "[docs]\npath=/home/op/docs\ncomment=\nusershare_acl=Everyone:F,\nguest_ok=n\n";
    const QList<Shares::Share> s = Shares::ParseUsershareInfo(text);
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s[0].Name, QStringLiteral("data"));
    EXPECT_EQ(s[0].Path, QStringLiteral("/srv/data"));
    EXPECT_EQ(s[0].Remark, QStringLiteral("Measured data"));
    // The listing ends the access list with a comma, which the parser drops.
    EXPECT_EQ(s[0].Acl, QStringLiteral("Everyone:R"));
    EXPECT_TRUE(s[0].GuestOk);
    EXPECT_EQ(s[1].Type, Shares::kDiskShare);
    EXPECT_FALSE(s[1].GuestOk);
}

} // namespace
