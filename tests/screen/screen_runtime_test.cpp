// The idle task, tones, the clock, the fatal stop and commands.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "screen/headless.hpp"
#include "screen/screen.hpp"
#include "support/temp_install.hpp"

namespace talvorin {
namespace {

class IdleTest : public ::testing::Test {
 protected:
  HeadlessBackend& screen = InstallHeadless();
};

// The task is registered while main is on top, so its drawing goes to main even though the popup
// is the current window when it runs.
TEST_F(IdleTest, RunsEveryPeriodWhileLaterWindowsWaitAndDrawsOnItsOwnWindow) {
  Window main(0x1F);
  OpenScreen(main);
  int runs = 0;
  std::vector<std::int32_t> times;
  RegisterIdle([&] {
    ++runs;
    times.push_back(ClockNow());
    ShowText(1, 1, "RUN" + std::to_string(runs));
  }, 0.33);

  Window popup(5, 10, 1, 1, 0x4F);
  popup.step(1, 1);
  popup.pause(2, 2, "ok", 0x4F);
  OpenScreen(popup);
  // Passing the step involves no wait, so the idle task has not run yet and the count below comes
  // from the pause alone.
  AcceptField();
  screen.pressAfterIdle(key::Enter, 3);
  AcceptField();
  EXPECT_EQ(runs, 4);  // once at the start of the wait, then after each of 3 time-outs
  // The clock counts hundredths of a second, so a period of 0.33 is 33 ticks and three periods are
  // 99.
  EXPECT_EQ(times[1] - times[0], 33);
  EXPECT_EQ(times[3] - times[0], 99);
  // The popup still shows its own cells; the idle text went under it.
  EXPECT_EQ(screen.text(1, 1, 4), "    ");
  EXPECT_EQ(screen.attr(1, 1), 0x4F);
  CloseScreen();
  // Closing the popup uncovers what the last run wrote, which shows that the hidden cells were
  // kept up to date all along.
  EXPECT_EQ(screen.text(1, 1, 4), "RUN4");
  EXPECT_EQ(screen.attr(1, 1), 0x1F);
}

TEST_F(IdleTest, WritesOutsideLaterWindowsShowAtOnceInTheRegisteringWindowsColours) {
  Window main(0x1F);
  OpenScreen(main);
  // Foreground 14 on background 1 gives 1 * 16 + 14 = 0x1E, the attribute expected of the idle
  // text further down.
  SetTextColors(14, 1);
  RegisterIdle([] { ShowText(2, 69, "12:00:00 PM"); }, 0.33);
  // Covers rows 10 to 14 and columns 10 to 19, so the idle text at row 2, column 69 lies outside
  // it and is visible without closing anything.
  Window popup(5, 10, 10, 10, 0x4F);
  OpenScreen(popup);
  SetTextColors(0, 7);  // the popup's colours do not apply to the idle output
  screen.pressAfterIdle('x', 1);
  ReadKey();
  EXPECT_EQ(screen.text(2, 69, 11), "12:00:00 PM");
  EXPECT_EQ(screen.attr(2, 69), 0x1E);
  // The popup's own colours must be back in force after the idle task has drawn with main's; 0 on
  // 7 gives 0x70.
  ShowText(1, 1, "p");
  EXPECT_EQ(screen.attr(10, 10), 0x70);
}

TEST_F(IdleTest, DoesNotRunForWindowsBelowItAndEndsWithItsWindow) {
  Window base(0x07);
  OpenScreen(base);
  Window main(0x1F);
  OpenScreen(main);
  int runs = 0;
  RegisterIdle([&] { ++runs; }, 0.5);
  CloseScreen();  // the registering window closes: the idle task goes with it
  // With no idle task left, a key that is already there is taken without a single idle wait.
  screen.press('a');
  ReadKey();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(screen.idleWaits(), 0);
}

TEST_F(IdleTest, KeyAtAClockTimeArrivesThroughIdleWaits) {
  Window main(0x1F);
  OpenScreen(main);
  int runs = 0;
  RegisterIdle([&] { ++runs; }, 1.0);
  screen.setClock(10, 0, 0);
  const std::int32_t start = ClockNow();
  // The key falls within the third period. The wait must stop the clock at 250 instead of running
  // the period out to 300, which would also add a fourth run.
  screen.pressAtClock('k', start + 250);
  ReadKey();
  EXPECT_EQ(KeyCode(), 'k');
  EXPECT_EQ(ClockNow(), start + 250);
  EXPECT_EQ(runs, 3);  // at 0, 100 and 200
}

// Keys typed before the flush are gone; a key typed after it is read as usual, and the key that
// ended the last wait is still the one a handler sees.
TEST_F(IdleTest, FlushKeysDropsWhatWasTypedSoFar) {
  Window main(0x1F);
  OpenScreen(main);
  screen.setClock(10, 0, 0);
  const std::int32_t start = ClockNow();
  // Read before the flush so that KeyCode holds a known key; the flush must not replace it with
  // one of the keys it drops.
  screen.press('a');
  ReadKey();
  screen.press({'b', key::Enter});
  // Due at 100 ticks, while the silent tone below moves the clock to just 50. The flush therefore
  // has b and Enter to drop, and c still lies in the future and must survive.
  screen.pressAtClock('c', start + 100);
  PlayTone(0, 50);
  FlushKeys();
  EXPECT_EQ(KeyCode(), 'a');
  EXPECT_EQ(screen.keysLeft(), 1u);
  EXPECT_EQ(ClockNow(), start + 50) << "the flush waits for nothing";
  ReadKey();
  EXPECT_EQ(KeyCode(), 'c');
  FlushKeys();  // nothing typed: returns at once
  EXPECT_EQ(screen.keysLeft(), 0u);
}

// Work registered to follow the screen: it sees the screen as presented (the popup over its
// window), runs before the key of the first wait is taken and only then, and its display field
// is drawn on its own window, under the popup, showing where the popup does not cover it.
TEST_F(IdleTest, AfterShownRunsOnceBetweenTheFirstPresentAndItsKeyOnItsOwnWindow) {
  std::string note = "early";
  Window main(0x1F);
  // The display field gets its text from a callback, so changing note alone shows nothing;
  // DisplayField has to ask for it again.
  const int field = main.display(3, 1, 12, [&] { return note; }, 0x1E);
  OpenScreen(main);
  std::vector<std::string> order;
  AfterShown([&] {
    order.push_back("after shown, popup " + screen.text(3, 5, 3));
    note = "late warning";
    DisplayField(field);
  });
  // Covers columns 5 to 10 of row 3. Of "late warning" the screen shows "late" in columns 1 to 4
  // and "ng" in 11 and 12, with "pop" and three blanks between, hence "latepop   ng".
  Window popup(3, 6, 2, 5, 0x4F);
  popup.text(2, 1, "pop");
  OpenScreen(popup);
  // The hook records the screen at each wait, so its position in order shows whether the
  // registered work ran before or after the wait began.
  screen.setWaitHook([&] { order.push_back("wait " + screen.text(3, 1, 12)); });
  screen.press({'a', 'b'});
  ReadKey();
  ReadKey();
  // Two keys give two waits but a single "after shown" entry, and that one comes first.
  EXPECT_EQ(order, (std::vector<std::string>{"after shown, popup pop", "wait latepop   ng", "wait latepop   ng"}));
  EXPECT_EQ(screen.attr(3, 1), 0x1E);
  CloseScreen();
  EXPECT_EQ(screen.text(3, 1, 12), "late warning") << "the cells under the popup were drawn too";
}

TEST_F(IdleTest, AfterShownIsDroppedWithItsWindowAndReplacedByALaterOne) {
  Window main(0x1F);
  OpenScreen(main);
  std::vector<std::string> runs;
  Window inner(5, 10, 3, 3, 0x4F);
  OpenScreen(inner);
  AfterShown([&] { runs.push_back("inner"); });
  CloseScreen();  // its window closes before any wait: it never runs
  AfterShown([&] { runs.push_back("first"); });
  // A window holds one such piece of work at a time, so this registration displaces "first" before
  // any wait could run it.
  AfterShown([&] { runs.push_back("second"); });
  screen.press('a');
  ReadKey();
  EXPECT_EQ(runs, (std::vector<std::string>{"second"}));
}

TEST_F(IdleTest, WaitWithoutKeysOrIdleTaskFailsInsteadOfHanging) {
  Window main(0x1F);
  OpenScreen(main);
  EXPECT_THROW(ReadKey(), ScriptExhausted);
  // This key is due after an idle time-out, and without an idle task there are none, so it can
  // never arrive. The exception makes a script mistake a failed test instead of an endless loop.
  screen.pressAfterIdle('x', 1);
  EXPECT_THROW(ReadKey(), ScriptExhausted);
}

TEST_F(IdleTest, WaitHookSeesEachWaitEvenWhenTheScreenHasItsOwnIdleTask) {
  std::vector<std::string> seen;
  screen.setWaitHook([&] { seen.push_back(screen.text(2, 2, 3)); });
  Window main(0x1F);
  OpenScreen(main);
  RegisterIdle([] {}, 0.33);
  Window popup(3, 10, 2, 2, 0x4F);
  popup.text(1, 1, "pop");
  OpenScreen(popup);
  // The key needs one time-out, so the hook is called twice while the popup is up; the wait for b
  // after the close adds the third, blank entry.
  screen.pressAfterIdle('a', 1);
  ReadKey();
  CloseScreen();
  screen.press('b');
  ReadKey();
  EXPECT_EQ(seen, (std::vector<std::string>{"pop", "pop", "   "}));
}

TEST(NoBackendTest, FatalStopWithoutAScreenEndsInsteadOfAsking) {
  // Leaves the process with no backend, so a later test that draws has to install its own first.
  InstallScreenBackend(nullptr);
  // The statement runs in a child process, because FatalStop really exits here; the child must end
  // with status 1 and print the message to standard error.
  EXPECT_EXIT(FatalStop("Cannot Open"), ::testing::ExitedWithCode(1), "Cannot Open");
}

TEST(ClockTest, VirtualClockCountsFromOneAtMidnightAndWraps) {
  HeadlessBackend& screen = InstallHeadless();
  screen.setClock(0, 0, 0);
  EXPECT_EQ(ClockNow(), 1);
  screen.setClock(11, 59, 59, 99);
  // 11:59:59.99 is 4,319,999 hundredths after midnight, plus 1 because midnight itself counts as
  // 1.
  EXPECT_EQ(ClockNow(), 4'320'000);
  screen.setClock(23, 59, 59, 99);
  // One tick past the highest value, 8,640,000, leads to 1 and not to 0.
  screen.advanceClock(1);
  EXPECT_EQ(ClockNow(), 1);
}

TEST(ClockTest, IdleKeepsItsPeriodAcrossMidnight) {
  HeadlessBackend& screen = InstallHeadless();
  screen.setClock(23, 59, 59, 90);
  Window main(0x1F);
  OpenScreen(main);
  int runs = 0;
  RegisterIdle([&] { ++runs; }, 0.33);
  screen.pressAfterIdle('x', 2);
  ReadKey();
  EXPECT_EQ(runs, 3);
  // The clock starts 10 ticks before midnight and two periods take 66, which leaves 56 ticks in
  // the new day; with midnight as 1 that is 57. A plain subtraction of clock values would go
  // negative here and upset the period.
  EXPECT_EQ(ClockNow(), 66 - 10 + 1);
}

TEST(ToneTest, TonesAreRecordedAndAdvanceTheClock) {
  HeadlessBackend& screen = InstallHeadless();
  const std::int32_t t0 = ClockNow();
  PlayTone(3000, 10);
  PlayTone(0, 300);
  // Without arguments this is the standard beep: it is the one call that beeps() counts, and it
  // takes no time on the clock.
  PlayTone();
  // Negative values are recorded as 0, so the clock cannot run backwards; the total stays at 10 +
  // 300.
  PlayTone(-5, -1);
  EXPECT_EQ(screen.tones(), (std::vector<Tone>{{3000, 10, false}, {0, 300, false}, {0, 0, true}, {0, 0, false}}));
  EXPECT_EQ(ClockNow() - t0, 310);
  EXPECT_EQ(screen.beeps(), 1);
}

TEST(ToneTest, TheScreenIsPresentedBeforeAPause) {
  HeadlessBackend& screen = InstallHeadless();
  Window w(0x1F);
  OpenScreen(w);
  // Taken after the window is open, so the cells sent by opening it cannot satisfy the check.
  const std::size_t before = screen.cellsPresented();
  ShowText(24, 2, "No Verses Entered Yet, Please Enter One");
  PlayTone(0, 300);
  EXPECT_GT(screen.cellsPresented(), before);
}

// Drawing before work that waits for no key (opening files, rewriting a job file) must reach
// the backend at once, not at the next key wait: each drawing operation hands its cells over.
TEST(PresentTest, EveryDrawingReachesTheBackendWithoutAKeyWait) {
  HeadlessBackend& screen = InstallHeadless();
  Window bar(0x07);
  bar.paint(1, 1, 1, 15, 0x1F).text(1, 1, "Please Wait...");
  Window box(3, 41, 22, 21, 0x17);
  // The order of the steps matters because unchanged cells are not presented: ClearArea needs the
  // text that ShowText left on row 25, and CloseScreen needs the second window to uncover.
  const struct {
    const char* what;
    std::function<void()> draw;
  } steps[] = {
      {"OpenScreen", [&] { OpenScreen(bar); }},
      {"ShowText", [] { ShowText(25, 1, "Calculating Character Spacing"); }},
      {"ClearArea", [] { ClearArea(25, 1, 1, 80); }},
      {"a second OpenScreen", [&] { OpenScreen(box); }},
      {"CloseScreen", [] { CloseScreen(); }},
  };
  for (const auto& step : steps) {
    // Read again for each step, so cells sent by an earlier one cannot hide a step that sends
    // nothing.
    const std::size_t before = screen.cellsPresented();
    step.draw();
    EXPECT_GT(screen.cellsPresented(), before) << step.what;
  }
}

class FatalStopTest : public ::testing::Test {
 protected:
  HeadlessBackend& screen = InstallHeadless();
};

TEST_F(FatalStopTest, ShowsTheWholeMessageAndReturnsWhenDeclined) {
  Window main(0x1F);
  main.text(12, 1, "underneath");
  OpenScreen(main);
  const std::string before = screen.dump();
  // The message is 40 + 24 + 32 = 96 characters long, more than an 80-column row holds. The two
  // halves are therefore looked for separately in the dump.
  const std::string msg = "Cannot Share \\VELDRANE\\DATA\\OBITDATA.DAT" + std::string(24, ' ') +
                          " - Error: file is not a database";
  std::string shown;
  // Registered on main before the stop, this also runs while the stop waits for its answer, and so
  // captures the screen with the message on it.
  RegisterIdle([&] { shown = screen.dump(); }, 0.1);
  // The x comes after one time-out, so shown is filled by then. It is no valid answer: it beeps
  // and the question stays, until n declines.
  screen.pressAfterIdle('x', 1);
  screen.press('n');
  FatalStop(msg);
  EXPECT_NE(shown.find("Cannot Share \\VELDRANE\\DATA\\OBITDATA.DAT"), std::string::npos);
  EXPECT_NE(shown.find("- Error: file is not a database"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Press Y to end"), std::string::npos) << shown;
  EXPECT_EQ(screen.beeps(), 1);  // the 'x'
  EXPECT_EQ(screen.dump(), before);
  // Still -1 because no exit was asked for.
  EXPECT_EQ(screen.exitStatus(), -1);
}

TEST_F(FatalStopTest, EndingRunsTheExitHooksLatestFirstThenRestoresAndExits) {
  std::vector<int> order;
  AddExitHook([&] { order.push_back(1); });
  AddExitHook([&] { order.push_back(2); });
  screen.press('Y');
  // Under the headless backend the end of the program arrives as an exception; catching it by hand
  // gives access to the status it carries.
  try {
    FatalStop("Cannot Open");
    FAIL() << "FatalStop returned after Y";
  } catch (const ProgramEnded& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_EQ(screen.suspends(), 1);
  EXPECT_EQ(screen.exitStatus(), 1);
}

TEST(RunCommandTest, HeadlessRecordsTheLineAndTheMappedArguments) {
  testing::TempInstall install;
  HeadlessBackend& screen = InstallHeadless();
  screen.setCommandStatus(3);
  EXPECT_EQ(RunCommand("\\VELDRANE\\LOADPCL.BAT  1"), 3);
  // Checked with ASSERT because the lines below index the first element.
  ASSERT_EQ(screen.commands().size(), 1u);
  EXPECT_EQ(screen.commands()[0], "\\VELDRANE\\LOADPCL.BAT  1");
  // The line is split at blanks, two in a row counting as one break. The program name is mapped to
  // a host path, while the argument 1 passes through unchanged.
  EXPECT_EQ(screen.commandArgs()[0],
            (std::vector<std::string>{hostPath("\\VELDRANE\\LOADPCL.BAT"), "1"}));
  EXPECT_EQ(screen.suspends(), 1);
  EXPECT_EQ(screen.resumes(), 1);
  // A blank line names no program and gives -1.
  EXPECT_EQ(RunCommand("   "), -1);
}

class SpawnTest : public ::testing::Test {
 protected:
  // Creates a script in the temporary install and returns its full path. The flag chooses whether
  // it may be executed directly, which decides how it is started.
  std::string write(const std::string& name, const std::string& body, bool executable) {
    const auto path = install.root() / name;
    // The stream is a temporary that is closed at the end of this statement, so the contents are
    // on disk before the script is started.
    std::ofstream(path) << body;
    std::filesystem::permissions(path,
                                 executable ? std::filesystem::perms::owner_all
                                            : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path.string();
  }
  testing::TempInstall install;
};

TEST_F(SpawnTest, ArgumentsAreAVectorNeverAShellString) {
  const std::string out = (install.root() / "out.txt").string();
  // The script writes its arguments to the file named by the first one, each followed by a bar, so
  // any splitting or expansion by a shell would show in the result.
  const std::string script = write("ARGS.BAT", "printf '%s|' \"$@\" > \"$1\"\n", false);
  // Not executable: run through sh; shell characters in arguments stay literal.
  EXPECT_EQ(ScreenBackend::spawnAndWait({script, out, "a;b", "$(x)"}), 0);
  std::ifstream in(out);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, out + "|a;b|$(x)|");
}

TEST_F(SpawnTest, ExitStatusOfExecutableAndScriptWithoutInterpreterLine) {
  EXPECT_EQ(ScreenBackend::spawnAndWait({write("A.BAT", "#!/bin/sh\nexit 4\n", true)}), 4);
  // Executable, but without an interpreter line the system cannot start it directly, so it has to
  // be handed to a shell. The three different statuses show that each comes from its own script.
  EXPECT_EQ(ScreenBackend::spawnAndWait({write("B.BAT", "exit 5\n", true)}), 5);
  EXPECT_EQ(ScreenBackend::spawnAndWait({write("C.BAT", "exit 6\n", false), "x"}), 6);
}

TEST_F(SpawnTest, KeyboardInterruptDuringACommandDoesNotEndTheWaitingProgram) {
  struct sigaction before{};
  ::sigaction(SIGINT, nullptr, &before);
  // The script sends the interrupt to its parent, the process that is waiting in spawnAndWait. The
  // default action would end the whole test run, so the signal has to be held off during the wait.
  EXPECT_EQ(ScreenBackend::spawnAndWait({write("INT.BAT", "kill -INT $PPID\nexit 7\n", false)}), 7);
  struct sigaction after{};
  ::sigaction(SIGINT, nullptr, &after);
  // The earlier handling must be back in place afterwards, or the program would stay deaf to
  // interrupts.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A program started with SIGCHLD ignored (a parent passes that on through exec) still learns
// how its commands ended: a send that failed must not pass for one that worked.
TEST_F(SpawnTest, ACommandsStatusIsKnownWhenChildSignalsAreIgnored) {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction before{};
  ::sigaction(SIGCHLD, &ignore, &before);
  const std::string failing = write("FAIL.BAT", "exit 3\n", false);
  const int plain = ScreenBackend::spawnAndWait({failing});
  const int watched = ScreenBackend::spawnWatched({failing}, "", CommandWatch{}, InstallHeadless());
  struct sigaction after{};
  ::sigaction(SIGCHLD, &before, &after);
  EXPECT_EQ(plain, 3);
  EXPECT_EQ(watched, 3);
  EXPECT_EQ(after.sa_handler, SIG_IGN) << "the program's own disposition is put back";
}

TEST_F(SpawnTest, MissingProgramCannotBeStarted) {
  // A failed start gives -1, a value no normal exit status can have, since those run from 0 to
  // 255.
  EXPECT_EQ(ScreenBackend::spawnAndWait({(install.root() / "NOPE.BAT").string()}), -1);
  EXPECT_EQ(ScreenBackend::spawnAndWait({}), -1);
}

TEST(MemoryTest, SystemReportsSomeMemoryAndHeadlessIsSettable) {
  EXPECT_GT(ScreenBackend::systemFreeMemory(), 0);
  HeadlessBackend& screen = InstallHeadless();
  screen.setFreeMemory(640 * 1024);
  EXPECT_EQ(FreeMemory(), 640 * 1024);
}

TEST(SystemClockTest, IsWithinADay) {
  const std::int32_t now = ScreenBackend::systemClockNow();
  EXPECT_GE(now, 1);
  // A day has 24 * 60 * 60 * 100 = 8,640,000 hundredths, counted from 1.
  EXPECT_LE(now, 8'640'000);
}

}  // namespace
}  // namespace talvorin
