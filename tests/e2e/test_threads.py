"""On JACK the engine runs in JACK's own process thread: while it plays,
none of our timer, delivery or input threads exists, and the threads of
ours that do are named for their job."""

import os
import time
import unittest

import jackrig

HOST = os.environ.get("TARVEL_ENGINE_HOST", "tarvel_engine_host")
CHANNEL = 0
# Our threads that would wake on their own while JACK already calls us:
# the timer and the output's delivery, as on the other back-ends.
OFF_WHILE_JACK_DRIVES = ("tarvel-timer", "tarvel-delivery")


def threads(pid):
    """{name: [thread id, ...]} of the process."""
    found = {}
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/comm" % (pid, task)) as comm:
            found.setdefault(comm.read().strip(), []).append(task)
    return found


def times_run(pid, task):
    """How often the scheduler has run the thread so far."""
    with open("/proc/%d/task/%s/schedstat" % (pid, task)) as stat:
        return int(stat.read().split()[2])


class ThreadsOnJack(unittest.TestCase):
    def test_the_engine_plays_in_the_process_thread_alone(self):
        _, host, feeder, recorder = jackrig.played_and_recorded(self, HOST)

        host.command("start")
        for key in (60, 64, 67):
            feeder.play(0x90 | CHANNEL, key, 100)
        time.sleep(0.3)
        pid = host.process.pid
        names = threads(pid)
        self.assertIn("tarvel-jack", names)
        # The timer of a server that went away: asleep while JACK lives.
        fallback = names.get("tarvel-fallback", [])
        self.assertEqual(len(fallback), 1, names)
        runs_before = times_run(pid, fallback[0])
        time.sleep(0.5)
        self.assertTrue(jackrig.note_ons(recorder.take(), CHANNEL),
                        "the engine did not play")
        self.assertEqual(times_run(pid, fallback[0]), runs_before,
                         "the fallback timer woke while JACK drove")
        for name in OFF_WHILE_JACK_DRIVES:
            self.assertNotIn(name, threads(pid))
        host.command("stop")
        self.assertEqual(host.quit(), 0)


if __name__ == "__main__":
    unittest.main()
