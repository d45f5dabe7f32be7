// The help pages shipped with the program: each topic's page exists, every
// link between pages leads to a page that exists, and the help window
// moves between them.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

#include "app/menu/help_window.h"

namespace tarvel::testing {
namespace {

QString read_page(const QUrl& page) {
  // path() drops the scheme, so qrc:/help/sync.html becomes :/help/sync.html, the form in which
  // QFile opens a compiled-in resource.
  QFile file(QStringLiteral(":") + page.path());
  // A page that can't be opened reads as empty text, so the callers' isEmpty() checks catch a
  // missing page and a blank one alike.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QStringList local_links(const QString& html) {
  QStringList links;
  // The capture stops at a quote or a '#': "sync.html#top" gives "sync.html", and a link within
  // the same page gives an empty target, which is skipped below along with web addresses.
  static const QRegularExpression href(QStringLiteral("href=\"([^\"#]*)"));
  for (const auto& match : href.globalMatch(html)) {
    const QString target = match.captured(1);
    if (!target.isEmpty() && !target.contains(QStringLiteral("://")))
      links << target;
  }
  return links;
}

class HelpPages : public ::testing::Test {
 protected:
  // The help window is shared by the whole program and outlives the test that opened it, so it is
  // closed here to give the next test a fresh start.
  void TearDown() override { close_help_window(); }
};

TEST_F(HelpPages, EveryTopicHasATitledPage) {
  for (const HelpTopic topic :
       {HelpTopic::Contents, HelpTopic::UsingHelp, HelpTopic::MidiSetup}) {
    const QString html = read_page(help_page(topic));
    ASSERT_FALSE(html.isEmpty()) << help_page(topic).toString().toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<title>")));
  }
  // A known context number picks its own page; one without a page, such as 99, falls back to the
  // contents.
  EXPECT_EQ(help_page_for_context(2), help_page(HelpTopic::MidiSetup));
  EXPECT_EQ(help_page_for_context(99), help_page(HelpTopic::Contents));
}

// Walks every page reachable from the contents.
TEST_F(HelpPages, EveryLinkLeadsToAPageThatExists) {
  const QUrl contents = help_page(HelpTopic::Contents);
  QList<QUrl> to_visit{contents};
  QSet<QString> visited;
  while (!to_visit.isEmpty()) {
    const QUrl page = to_visit.takeFirst();
    // Several pages may link to the same one, so a page can be queued more than once. Skipping
    // repeats here is what ends the walk when pages link back to each other.
    if (visited.contains(page.toString())) continue;
    visited.insert(page.toString());
    const QString html = read_page(page);
    ASSERT_FALSE(html.isEmpty()) << page.toString().toStdString();
    // A link is relative to the page it stands on: "sync.html" found on qrc:/help/menus.html
    // resolves to qrc:/help/sync.html.
    for (const QString& link : local_links(html))
      to_visit << page.resolved(QUrl(link));
  }
  // The guide covers the panels, the global controls, sync, files, the
  // MIDI Setup dialog, the synthesizer and the help window itself.
  for (const char* page : {"panels.html", "global_controls.html", "sync.html",
                           "files.html", "midi_setup.html", "synthesizer.html",
                           "using_help.html", "menus.html"}) {
    EXPECT_TRUE(visited.contains(QStringLiteral("qrc:/help/") + page)) << page;
  }
}

TEST_F(HelpPages, MidiSetupTopicExplainsTheDialogsWarnings) {
  const QString html = read_page(help_page(HelpTopic::MidiSetup));
  for (const char* text :
       {"Can't open the requested output device!",
        "Can't open the requested input device!",
        "Can't open the requested sync device!", "Timer Resolution"})
    EXPECT_TRUE(html.contains(QString::fromLatin1(text))) << text;
}

TEST_F(HelpPages, HelpWindowIsReusedAndGoesBackAndForward) {
  show_help(nullptr, HelpTopic::Contents);
  HelpWindow* window = existing_help_window();
  ASSERT_NE(window, nullptr);
  show_help(nullptr, HelpTopic::MidiSetup);
  EXPECT_EQ(existing_help_window(), window);
  EXPECT_EQ(window->browser()->source(), help_page(HelpTopic::MidiSetup));
  EXPECT_FALSE(window->browser()->documentTitle().isEmpty());
  EXPECT_EQ(window->windowTitle(), window->browser()->documentTitle());
  // The two show_help calls left the contents and then the MIDI Setup page in the browser's
  // history, so one step back and one forward must land on exactly those.
  window->browser()->backward();
  EXPECT_EQ(window->browser()->source(), help_page(HelpTopic::Contents));
  window->browser()->forward();
  EXPECT_EQ(window->browser()->source(), help_page(HelpTopic::MidiSetup));
  close_help_window();
  EXPECT_EQ(existing_help_window(), nullptr);
}

TEST_F(HelpPages, EscapeAndCtrlWCloseTheHelpWindow) {
  for (const QKeyCombination keys :
       {QKeyCombination(Qt::Key_Escape),
        QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
    SCOPED_TRACE(QKeySequence(keys).toString().toStdString());
    show_help(nullptr, HelpTopic::Contents);
    HelpWindow* window = existing_help_window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    window->browser()->setFocus();
    // The key goes to the focused text view rather than to the window, as it would for a user
    // reading a page.
    QTest::keyClick(window->browser(), keys.key(), keys.keyboardModifiers());
    EXPECT_FALSE(window->isVisible());
    // Closed, it is the same window the next help command shows again.
    EXPECT_EQ(existing_help_window(), window);
  }
}

}  // namespace
}  // namespace tarvel::testing
