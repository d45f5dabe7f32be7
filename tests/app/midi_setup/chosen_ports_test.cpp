// Chosen ports by name: a stored name that exists wins over the stored
// index, one that does not is remembered and shown as missing, and MIDI
// Setup keeps a missing port chosen unless its list is changed.
#include "app/midi_setup/chosen_ports.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

#include "app/main_window/window_context.h"
#include "app/midi_setup/midi_setup_dialog.h"
#include "tests/app/setup_fixture.h"

namespace tarvel::testing {
namespace {

// Tests how saved port names and list indexes are matched, and how MIDI Setup treats a name that
// has no port any more. One test hands stored names and indexes to take_stored_names and compares
// the indexes and missing names it leaves. The fixture tests build device lists, put names into
// the context's missing_ports, open the dialog on that context and the engine data, and read the
// outcome back through names_to_save. Indexes and missing names have to be set before the dialog
// is constructed, because its lists are filled from them at that point.
const std::vector<std::string> kOutList = {"No device", "Built-in GM",
                                           "Synth A", "Synth B"};
const std::vector<std::string> kInList = {"No device", "Keys", "Pads", "Clock"};

// One start-up: names and indexes go in, and the resulting indexes and missing names are compared.
// An empty string in missing means that the role has no missing port.
struct StoredCase {
  const char* what;
  PortNames stored;
  int16_t saved_out, saved_in, saved_sync;
  int16_t out, in, sync;  // the indexes after start-up
  PortNames missing;
};

// A name found in its own list replaces the saved index: "Synth B" saved at 2 becomes 3, its place
// in kOutList. A name that is not found leaves the index alone and is recorded as missing; an
// empty name does neither. Entry 0 is not matched by name, so a stored "No device" ends up as
// missing although the list holds that text.
TEST(TakeStoredNames, ANameThatExistsWinsOverTheIndex) {
  const StoredCase cases[] = {
      {"names where the indexes point",
       {"Synth A", "Keys", "Clock"},
       2,
       1,
       3,
       2,
       1,
       3,
       {}},
      {"ports that moved", {"Synth B", "Pads", "Keys"}, 2, 1, 3, 3, 2, 1, {}},
      {"the mapper by its name", {"Built-in GM", "", ""}, 3, 0, 0, 1, 0, 0, {}},
      {"no names: the indexes stand", {"", "", ""}, 3, 2, 1, 3, 2, 1, {}},
      {"gone ports keep their indexes",
       {"Gone Synth", "Gone Keys", "Pads"},
       2,
       1,
       3,
       2,
       1,
       2,
       {"Gone Synth", "Gone Keys", ""}},
      {"an input name is not looked for among outputs",
       {"Keys", "", ""},
       3,
       0,
       0,
       3,
       0,
       0,
       {"Keys", "", ""}},
      {"\"No device\" is no port's name",
       {"No device", "No device", ""},
       2,
       1,
       0,
       2,
       1,
       0,
       {"No device", "No device", ""}},
  };
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(c.what);
    DllData data{};
    data.out_device = c.saved_out;
    data.in_device = c.saved_in;
    data.sync_device = c.saved_sync;
    MissingPorts missing;
    // An earlier value must not survive: in the first case "Synth A" is found, so the call has to
    // empty this again.
    missing[PortRole::out] = "left over";
    take_stored_names(data, c.stored, kOutList, kInList, missing);
    EXPECT_EQ(data.out_device, c.out);
    EXPECT_EQ(data.in_device, c.in);
    EXPECT_EQ(data.sync_device, c.sync);
    EXPECT_EQ(missing[PortRole::out], c.missing.out);
    EXPECT_EQ(missing[PortRole::in], c.missing.in);
    EXPECT_EQ(missing[PortRole::sync], c.missing.sync);
  }
}

class ChosenPortsTest : public SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    // Outputs get a mapper and inputs do not, so output index 1 is the mapper while input index 1
    // is already the first real device.
    build_lists(true, false);
    owner_.show();
  }
  // Carries missing_ports between the test and the dialogs it opens; the dialog both reads and
  // changes it.
  WindowContext context_;
  QWidget owner_;
};

// A missing name takes precedence over whatever the index points at: input index 2 saves "In B"
// until "Gone Keys" is missing, and then that name is saved. Index 0 and an index past the end
// both save an empty name.
TEST_F(ChosenPortsTest, TheSavedNamesAreTheChosenEntriesOrTheMissingPorts) {
  data_->out_device = 1;  // the mapper
  data_->in_device = 2;
  data_->sync_device = 0;
  EXPECT_EQ(names_to_save(*data_, context_.missing_ports),
            (PortNames{"Test Synthesizer", "In B", ""}));
  context_.missing_ports[PortRole::in] = "Gone Keys";
  data_->sync_device = 9;  // outside the list
  EXPECT_EQ(names_to_save(*data_, context_.missing_ports),
            (PortNames{"Test Synthesizer", "Gone Keys", ""}));
}

// The names read from the platform must line up with the engine's caps, entry by entry, or a
// stored name would be turned into the wrong index. The sync role has no list of its own and uses
// the input names.
TEST_F(ChosenPortsTest, ThePlatformListsAreTheEnginesListOrder) {
  std::vector<std::string> out, in;
  for (int i = 0; i < data_->out_caps_count; ++i)
    out.push_back(data_->out_caps[i].product_name);
  for (int i = 0; i < data_->in_caps_count; ++i)
    in.push_back(data_->in_caps[i].product_name);
  EXPECT_EQ(platform_list_names(PortRole::out), out);
  EXPECT_EQ(platform_list_names(PortRole::in), in);
  EXPECT_EQ(list_names(*data_, PortRole::sync), in);
}

TEST_F(ChosenPortsTest, MidiSetupShowsAMissingPortBelowTheListUnchoosable) {
  context_.missing_ports[PortRole::in] = "Gone Keys";
  data_->in_device = 2;
  MidiSetupDialog dialog(*data_, context_, &owner_);
  QComboBox* in = dialog.in_list();
  // One entry more than the engine has: the missing port is appended, so the real entries keep
  // their indexes.
  ASSERT_EQ(in->count(), data_->in_caps_count + 1);
  EXPECT_EQ(in->itemText(in->count() - 1), "(missing) Gone Keys");
  EXPECT_EQ(in->currentIndex(), 2) << "the index rule chooses the entry";
  // A combo box has no call to disable one entry; that state sits on the item of its standard
  // model, hence the cast.
  auto* model = qobject_cast<QStandardItemModel*>(in->model());
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->item(in->count() - 1)->isEnabled());
  // The other lists have no such entry.
  EXPECT_EQ(dialog.out_list()->count(), data_->out_caps_count);
  // Input and sync share the same devices, but a port missing for the input adds nothing to the
  // sync list.
  EXPECT_EQ(dialog.sync_list()->count(), data_->in_caps_count);
  EXPECT_TRUE(midi_setup_is_open(context_));
}

// A missing port with nothing open in its place: the closed list shows it,
// not a blank box or "No device", and OK leaves it chosen without a warning
// (it opens when it comes back).
TEST_F(ChosenPortsTest, TheClosedListShowsAMissingPortWhenNothingIsOpenForIt) {
  struct Case {
    const char* what;
    int16_t saved_out;
    bool shows_missing;
  };
  // The output list has five entries, 0 to 4, so index 9 points at nothing and the missing entry
  // is shown in last place. Index 3 is a real port and stays selected even though a name is
  // missing.
  const Case cases[] = {
      {"a saved index past the list", 9, true},
      {"no device", 0, true},
      {"another port at the saved index", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.clear();
    context_.missing_ports[PortRole::out] = "Gone Synth";
    data_->out_device = c.saved_out;
    {
      // The inner block destroys the dialog before the checks, so they see what OK left behind in
      // the data and the context.
      MidiSetupDialog dialog(*data_, context_, &owner_);
      QComboBox* out = dialog.out_list();
      ASSERT_EQ(out->count(), data_->out_caps_count + 1);
      if (c.shows_missing) {
        EXPECT_EQ(out->currentIndex(), out->count() - 1);
        EXPECT_EQ(out->currentText(), "(missing) Gone Synth");
      } else {
        EXPECT_EQ(out->currentIndex(), c.saved_out);
      }
      QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
    }
    // The streamed text is evaluated only when the check fails, which means there is a box;
    // front() is therefore not reached on an empty list.
    EXPECT_TRUE(boxes_.empty()) << box_texts().front().toStdString();
    EXPECT_EQ(context_.missing_ports[PortRole::out], "Gone Synth");
    EXPECT_EQ(names_to_save(*data_, context_.missing_ports).out, "Gone Synth");
    // OK with the missing entry showing stores index 0, so 9 becomes 0; the port is then
    // remembered by its name alone.
    EXPECT_EQ(data_->out_device, c.shows_missing ? 0 : c.saved_out);
    // The ports that OK opened would otherwise stay open into the next case.
    close_all_ports();
  }
}

// What counts is whether the selection was changed. With index 2 left as shown, "Gone Keys"
// remains the name to save; choosing entry 3 saves "In C", and choosing entry 0 saves an empty
// name. Both choices also drop the missing name.
TEST_F(ChosenPortsTest, OkKeepsAMissingPortChosenUnlessItsListChanged) {
  struct Case {
    const char* what;
    int choose;  // -1: leave the list as shown
    bool still_missing;
  };
  const Case cases[] = {
      {"left as shown", -1, true},
      {"another port chosen", 3, false},
      {"no device chosen", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    context_.missing_ports[PortRole::in] = "Gone Keys";
    data_->in_device = 2;
    {
      MidiSetupDialog dialog(*data_, context_, &owner_);
      if (c.choose >= 0) dialog.in_list()->setCurrentIndex(c.choose);
      QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
    }
    EXPECT_EQ(context_.missing_ports[PortRole::in].empty(), !c.still_missing);
    EXPECT_EQ(names_to_save(*data_, context_.missing_ports).in,
              c.still_missing ? "Gone Keys" : (c.choose == 0 ? "" : "In C"));
    close_all_ports();
  }
  // The context must not go on reporting an open dialog once the last one has been destroyed.
  EXPECT_FALSE(midi_setup_is_open(context_));
}

}  // namespace
}  // namespace tarvel::testing
