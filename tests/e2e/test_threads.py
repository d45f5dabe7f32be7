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


def thread_names(pid):
    names = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/comm" % (pid, task)) as comm:
            names.append(comm.read().strip())
    return names


class ThreadsOnJack(unittest.TestCase):
    def test_the_engine_plays_in_the_process_thread_alone(self):
        _, host, feeder, recorder = jackrig.played_and_recorded(self, HOST)

        host.command("start")
        for key in (60, 64, 67):
            feeder.play(0x90 | CHANNEL, key, 100)
        time.sleep(0.6)
        names = thread_names(host.process.pid)
        self.assertTrue(jackrig.note_ons(recorder.take(), CHANNEL),
                        "the engine did not play")
        self.assertIn("tarvel-jack", names)
        self.assertIn("tarvel-fallback", names)  # asleep until JACK goes
        for name in OFF_WHILE_JACK_DRIVES:
            self.assertNotIn(name, names)
        host.command("stop")
        self.assertEqual(host.quit(), 0)


if __name__ == "__main__":
    unittest.main()
