// Program paths: stored page paths resolve below the program's folder with
// backslashes converted; paths to store stay inside the folder or are the
// file's own absolute path.
#include <gtest/gtest.h>

#include <QFile>

#include "programs/common/ProgramPaths.h"
#include "tests/support/TempDir.h"

namespace orrivane::programs {
namespace {

// Each stored path is resolved against "/opt/help". For example, "..\\other\\p.htm" is expected to
// become "/opt/other/p.htm" once its backslashes are converted and ".." climbs one level. A
// leading backslash is expected to give an absolute path, and an empty stored path the folder
// itself.
TEST(ProgramPaths, ResolveConvertsBackslashesAndKeepsAbsolutePaths) {
  struct Case {
    const char* Stored;
    const char* Expected;
  } cases[] = {
      {"files\\content.htm", "/opt/help/files/content.htm"},
      {"files/content.htm", "/opt/help/files/content.htm"},
      {"files\\sub\\page one.htm", "/opt/help/files/sub/page one.htm"},
      {"..\\other\\p.htm", "/opt/other/p.htm"},
      {"/srv/pages/p.htm", "/srv/pages/p.htm"},
      {"\\srv\\pages\\p.htm", "/srv/pages/p.htm"},
      {"", "/opt/help"},
  };
  // The stored text follows a failing expectation so the report names the case.
  for (const Case& c : cases)
    EXPECT_EQ(ResolveProgramPath(QStringLiteral("/opt/help"), QString::fromUtf8(c.Stored)).toStdString(), c.Expected)
        << c.Stored;
}

TEST(ProgramPaths, PageUrlIsALocalFileUrlWithoutBackslashes) {
  EXPECT_EQ(ProgramPageUrl(QStringLiteral("/opt/help"), QStringLiteral("files\\content.htm")),
            QUrl(QStringLiteral("file:///opt/help/files/content.htm")));
}

// "/opt/helpdesk" starts with the folder's text but is another folder, so it is expected to stay
// absolute. "a/../b" is expected to collapse before the path is made relative.
TEST(ProgramPaths, MakeRelativePathInsideTheFolderOtherwiseAbsolute) {
  struct Case {
    const char* File;
    const char* Expected;
  } cases[] = {
      {"/opt/help/files/content.htm", "files/content.htm"},
      {"/opt/help/page.htm", "page.htm"},
      {"/opt/help/a/../b/page.htm", "b/page.htm"},
      {"/opt/other/page.htm", "/opt/other/page.htm"},
      {"/opt/helpdesk/page.htm", "/opt/helpdesk/page.htm"},
      {"/page.htm", "/page.htm"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MakeRelativePath(QStringLiteral("/opt/help"), QString::fromUtf8(c.File)).toStdString(), c.Expected)
        << c.File;
}

}  // namespace
}  // namespace orrivane::programs
