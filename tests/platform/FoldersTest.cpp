/*
 * Checks how Folders turns special folders, the program folder and backslash-spelled names into
 * paths on disk. The fixture points KESTREL_ROOT at an empty temporary folder before the test body
 * runs, and expected paths are built from Root(), so they don't depend on the machine. TearDown
 * restores KESTREL_ROOT only; the XDG and share variables are handled inside the tests that set
 * them.
 */
#include "platform/folders/Folders.h"

#include "PlatformTestSupport.h"

#include <QDir>
#include <QFileInfo>

namespace {

class FoldersTest : public TempRootTest {};

TEST_F(FoldersTest, DataRootPutsEverySpecialFolderBelowIt)
{
    EXPECT_EQ(Folders::CommonAppData(), Root() + "/CommonAppData");
    EXPECT_EQ(Folders::AppData(), Root() + "/AppData");
    EXPECT_EQ(Folders::Documents(), Root() + "/Documents");
    // The temporary root starts empty, so this folder can exist only because asking for its path
    // created it.
    EXPECT_TRUE(QFileInfo(Root() + "/CommonAppData").isDir());
    EXPECT_EQ(Folders::SpecialFolder(Folders::kCsidlCommonAppData), Folders::CommonAppData());
    EXPECT_EQ(Folders::SpecialFolder(Folders::kCsidlAppData), Folders::AppData());
    EXPECT_EQ(Folders::SpecialFolder(Folders::kCsidlPersonal), Folders::Documents());
    // An id without a mapping gives an empty string, not a fallback folder.
    EXPECT_TRUE(Folders::SpecialFolder(38).isEmpty());
}

TEST_F(FoldersTest, WithoutDataRootTheXdgPlacesAreUsed)
{
    // SetUp has set this variable, and while it is set the XDG places are not consulted.
    qunsetenv("KESTREL_ROOT");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    // The trailing slash is deliberate: the expected path below has none.
    qputenv("XDG_DATA_HOME", (Root() + "/data/").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (Root() + "/config").toLocal8Bit());
    EXPECT_EQ(Folders::CommonAppData(), Root() + "/data");
    EXPECT_EQ(Folders::AppData(), Root() + "/config");
    qputenv("XDG_DATA_HOME", oldData);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(FoldersTest, ProgramFolderIsTheShareFolder)
{
    const QByteArray old = qgetenv("KESTREL_SHARE_DIR");
    qputenv("KESTREL_SHARE_DIR", (Root() + "/share/").toLocal8Bit());
    EXPECT_EQ(Folders::ProgramDir(), Root() + "/share");
    qunsetenv("KESTREL_SHARE_DIR");
    EXPECT_TRUE(Folders::ProgramDir().endsWith("/share"));
    // The default also ends in "/share", so this second check is what shows that the earlier
    // override was not remembered.
    EXPECT_NE(Folders::ProgramDir(), Root() + "/share");
    if (!old.isEmpty())
        qputenv("KESTREL_SHARE_DIR", old);
}

TEST_F(FoldersTest, SystemNamesBecomePaths)
{
    struct Case {
        QString in, out;
    } cases[] = {
        {"TestLogs\\TestLog.txt", "TestLogs/TestLog.txt"},
        {"/data\\\\Resist\\", "/data/Resist/"},
        {"a//b", "a/b"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Folders::FromSystem(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(Folders::Join("/base/", "\\TestLogs\\TestLog.txt"), "/base/TestLogs/TestLog.txt");
    EXPECT_EQ(Folders::Join("/base", "Data\\Calcerts\\"), "/base/Data/Calcerts/");
}

TEST_F(FoldersTest, FindsFilesWithoutRegardToCase)
{
    // WriteBytes creates no folders, so the tree has to exist before the file is written.
    ASSERT_TRUE(QDir().mkpath(Root() + "/CommonAppData/Quorvane/SerialLookup"));
    TempRootTest::WriteBytes(Root() + "/CommonAppData/Quorvane/SysParam.DAT", "x");
    const QString real = Root() + "/CommonAppData/Quorvane/SysParam.DAT";

    EXPECT_EQ(Folders::FindExisting(real), real);
    // Every part of the path may differ in case, and the answer carries the spelling on disk, not
    // the one asked for.
    EXPECT_EQ(Folders::FindExisting(Root() + "\\commonappdata\\QUORVANE\\sysparam.dat"), real);
    EXPECT_EQ(Folders::FindExisting(Root() + "/commonappdata/quorvane/seriallookup"),
              Root() + "/CommonAppData/Quorvane/SerialLookup");
    EXPECT_TRUE(Folders::FindExisting(Root() + "/CommonAppData/Quorvane/missing.dat").isEmpty());
    EXPECT_TRUE(Folders::FindExisting(Root() + "/nothere/sysparam.dat").isEmpty());

    // A file to be created keeps its own spelling inside the real-case folder.
    EXPECT_EQ(Folders::Resolve(Root() + "\\COMMONAPPDATA\\quorvane\\TestLogs\\TestLog.txt"),
              Root() + "/CommonAppData/Quorvane/TestLogs/TestLog.txt");
    EXPECT_EQ(Folders::Resolve(Root() + "/commonappdata/quorvane/"), Root() + "/CommonAppData/Quorvane/");
}

TEST_F(FoldersTest, ExactSpellingWinsOverOtherCaseVariants)
{
    // The two names are separate files only where the file system distinguishes case.
    TempRootTest::WriteBytes(Root() + "/a.txt", "1");
    TempRootTest::WriteBytes(Root() + "/A.txt", "2");
    EXPECT_EQ(Folders::FindExisting(Root() + "/A.txt"), Root() + "/A.txt");
    EXPECT_EQ(Folders::FindExisting(Root() + "/a.txt"), Root() + "/a.txt");
    EXPECT_EQ(Folders::FindExisting(Root() + "/a.TXT"), Root() + "/A.txt");   // first in name order
}

} // namespace
