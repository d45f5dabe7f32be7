// The tempo controls while JACK transport or an Ableton Link session leads
// the tempo: they show its tempo (brought into 25 to 250 BPM), keep it as
// the window's, and their tip names the clock; the window's own tempo and
// an external MIDI clock leave them as the window has them.
#include "app/controls/tempo_lead.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "app/files/sync_choices_glue.h"
#include "app/main_window/activity_lights.h"
#include "engine/engine.h"
#include "engine/process_engine.h"
#include "resources/control_ids.h"
#include "tests/app/window_fixture.h"

namespace tarvel {
namespace {

TEST(TempoLead, WhatTheTempoControlsShowForEachLeader) {
  struct Case {
    SyncLead lead;
    bool follows;
    int32_t tempo_x100;
    const char* tip;
  };
  const Case cases[] = {
      {{kLeaderWindowTempo, 12000, 1, 0}, false, 0, ""},
      {{kLeaderExternalClock, 13000, 1, 0}, false, 0, ""},
      {{kLeaderJackTransport, 12800, 1, 0},
       true,
       12800,
       "The tempo follows JACK transport: 128 BPM"},
      {{kLeaderAbletonLink, 12137, 0, 0},
       true,
       12137,
       "The tempo follows the Ableton Link session: 121.37 BPM"},
      {{kLeaderAbletonLink, 30000, 1, 1},
       true,
       25000,
       "The tempo follows the Ableton Link session: 300 BPM, shown as 250 "
       "BPM (the window's tempo runs from 25 to 250 BPM)"},
      {{kLeaderJackTransport, 1000, 1, 1},
       true,
       2500,
       "The tempo follows JACK transport: 10 BPM, shown as 25 BPM (the "
       "window's tempo runs from 25 to 250 BPM)"},
      // A leader that shows no tempo yet leaves the window's.
      {{kLeaderJackTransport, 0, 0, 0},
       true,
       0,
       "The tempo follows JACK transport"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tip);
    const TempoLeadShown shown = tempo_lead_shown(c.lead);
    EXPECT_EQ(shown.follows, c.follows);
    EXPECT_EQ(shown.tempo_x100, c.tempo_x100);
    EXPECT_EQ(shown.tip, c.tip);
  }
}

class TempoLeadWindow : public WindowTest {
 protected:
  ~TempoLeadWindow() override { lead(kLeaderWindowTempo, 0); }

  // What the engine's timer thread publishes at its timer calls.
  void lead(int32_t leader, int32_t tempo_x100) {
    SyncLeadCell& cell = process_engine().parts().sync_lead;
    cell.tempo_x100.store(tempo_x100);
    cell.leader.store(leader);
  }
};

TEST_F(TempoLeadWindow, TheTempoControlsFollowTheClockThatLeads) {
  open_window();
  const QString own_tip = scroll_bar()->toolTip();
  ASSERT_FALSE(own_tip.isEmpty());
  lead(kLeaderAbletonLink, 13000);
  window().timer_tick();
  EXPECT_EQ(data_.tempo_x100, 13000);
  EXPECT_EQ(edit(kIdTempoEdit)->text(), "130");
  EXPECT_EQ(scroll_bar()->value(), 130);
  EXPECT_EQ(scroll_bar()->toolTip(),
            "The tempo follows the Ableton Link session: 130 BPM");
  EXPECT_EQ(edit(kIdTempoEdit)->toolTip(), scroll_bar()->toolTip());

  lead(kLeaderJackTransport, 30000);
  window().timer_tick();
  EXPECT_EQ(data_.tempo_x100, 25000);
  EXPECT_EQ(edit(kIdTempoEdit)->text(), "250");
  EXPECT_TRUE(scroll_bar()->toolTip().startsWith(
      "The tempo follows JACK transport: 300 BPM"));

  // The window's tempo leads again: it stays where the clock left it, and
  // the controls have their own tips back.
  lead(kLeaderWindowTempo, 25000);
  window().timer_tick();
  EXPECT_EQ(data_.tempo_x100, 25000);
  EXPECT_EQ(scroll_bar()->toolTip(), own_tip);
}

// The window wakes for the engine's posts only, but while a choice that
// lets an outside clock lead is on, its light timer keeps the tempo shown
// following that clock.
TEST_F(TempoLeadWindow, WhileJackTransportMayLeadTheWindowFollowsItUnasked) {
  SyncChoices follow;
  follow.follow_jack_transport = true;
  apply_sync_choices(follow);
  open_window();
  QTest::qWait(3 * kLightTimerMs);  // past the lights' first paint
  lead(kLeaderJackTransport, 14000);
  const bool followed =
      QTest::qWaitFor([&] { return data_.tempo_x100 == 14000; }, 2000);
  apply_sync_choices({});
  EXPECT_TRUE(followed);
}

TEST_F(TempoLeadWindow, WhatTheUserIsTypingIsNotOverwritten) {
  open_window();
  QLineEdit* tempo = edit(kIdTempoEdit);
  window().activateWindow();
  tempo->setFocus();
  if (!tempo->hasFocus()) GTEST_SKIP() << "no focus on this platform";
  tempo->setText("9");
  const int32_t before = data_.tempo_x100;
  lead(kLeaderAbletonLink, 14000);
  window().timer_tick();
  EXPECT_EQ(tempo->text(), "9");
  EXPECT_EQ(data_.tempo_x100, before);
}

TEST_F(TempoLeadWindow, AnExternalMidiClockLeavesTheTempoAsTheWindowHasIt) {
  open_window();
  click(kIdExternal);
  const int32_t before = data_.tempo_x100;
  // Whatever the engine last published, the MIDI clock comes first.
  lead(kLeaderAbletonLink, 14000);
  window().timer_tick();
  EXPECT_EQ(data_.tempo_x100, before);
  EXPECT_FALSE(scroll_bar()->isEnabled());
}

}  // namespace
}  // namespace tarvel
