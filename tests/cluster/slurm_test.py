#!/usr/bin/env python3
"""The gallery's shards on a real Slurm cluster of one machine: munged,
slurmctld and slurmd started by this test in a folder of its own (its
slurm.conf, key, state and logs; ports on loopback that were free), the
README's Slurm commands run as they are written there (the job array with
--wait, then --index), and the gallery compared with a one-process run. The
daemons are stopped at the end, whatever happened.

usage: slurm_test.py GALLERY DEMO_CHARACTER README
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gallery"))
import library  # noqa: E402

GALLERY = DEMO = README = None


def readme_commands():
    """The lines of the README's Slurm example: from its comment to the next
    blank line, each an indented shell command."""
    with open(README) as f:
        text = f.read()
    block = re.search(r"^    # a Slurm job array[^\n]*\n((?:    [^\n]+\n)+)", text, re.M)
    assert block, "the README has no Slurm example"
    return [line.strip() for line in block.group(1).splitlines() if not line.strip().startswith("#")]


def free_ports(count):
    sockets = [socket.socket() for _ in range(count)]
    for s in sockets:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in sockets]
    for s in sockets:
        s.close()
    return ports


def wait_for(condition, what, seconds=120):
    # Only turns a hang into a failure: a loaded machine can be slow.
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


class Cluster:
    """munged, slurmctld and slurmd of this test, each in the foreground of a
    process of its own so that it can be stopped by its id."""

    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        os.makedirs(os.path.join(folder, "state"))
        os.makedirs(os.path.join(folder, "spool"))
        self.socket = os.path.join(folder, "munge.socket")
        key = os.path.join(folder, "munge.key")
        with open(key, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(key, 0o400)
        host = socket.gethostname().split(".")[0]
        ctld_port, slurmd_port = free_ports(2)
        self.conf = os.path.join(folder, "slurm.conf")
        with open(self.conf, "w") as f:
            f.write(f"""ClusterName=talvo
SlurmctldHost={host}(127.0.0.1)
SlurmctldPort={ctld_port}
SlurmdPort={slurmd_port}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket={self.socket}
CredType=cred/munge
StateSaveLocation={folder}/state
SlurmdSpoolDir={folder}/spool
SlurmctldPidFile={folder}/slurmctld.pid
SlurmdPidFile={folder}/slurmd.pid
SlurmctldLogFile={folder}/slurmctld.log
SlurmdLogFile={folder}/slurmd.log
ProctrackType=proctrack/pgid
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SlurmdTimeout=300
NodeName={host} NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=gallery Nodes=ALL Default=YES MaxTime=INFINITE State=UP
""")
        self.env = dict(os.environ, SLURM_CONF=self.conf)
        munge = ["munged", "--foreground", "--force", "--socket", self.socket, "--key-file", key,
                 "--pid-file", os.path.join(folder, "munged.pid"), "--log-file", os.path.join(folder, "munged.log"),
                 "--seed-file", os.path.join(folder, "munged.seed")]
        self.start(munge)
        wait_for(lambda: os.path.exists(self.socket), "munged's socket")
        self.start(["slurmctld", "-D", "-i", "-f", self.conf])
        self.start(["slurmd", "-D", "-f", self.conf])
        wait_for(self.idle, "the node to be idle")

    def start(self, command):
        log = open(os.path.join(self.folder, os.path.basename(command[0]) + ".out"), "w")
        self.processes.append(subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=self.env,
                                               start_new_session=True))
        log.close()

    def idle(self):
        done = subprocess.run(["sinfo", "-h", "-o", "%T"], capture_output=True, text=True, env=self.env)
        for p in self.processes:
            if p.poll() is not None:
                raise AssertionError(f"{p.args[0]} ended with status {p.returncode}:\n{self.logs()}")
        return done.returncode == 0 and done.stdout.strip() == "idle"

    def logs(self):
        text = ""
        for name in sorted(os.listdir(self.folder)):
            if name.endswith((".log", ".out")):
                with open(os.path.join(self.folder, name), errors="replace") as f:
                    text += f"--- {name}\n{f.read()[-3000:]}"
        return text

    def stop(self):
        # The daemons last to first; each by its own id, then waited for.
        for p in reversed(self.processes):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


class Slurm(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="talvo-slurm-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.cluster = Cluster(os.path.join(self.work, "cluster"))
        self.addCleanup(self.cluster.stop)

    def test_the_readme_job_array_makes_what_one_run_makes(self):
        source = os.path.join(self.work, "characters")
        out = os.path.join(self.work, "gallery")
        library.make_library(source, DEMO)
        one = os.path.join(self.work, "one")
        single = subprocess.run([GALLERY, "-q", source, one], capture_output=True, text=True)
        self.assertEqual(single.returncode, 1, single.stderr)  # the damaged character

        # The README's lines, on this test's folders in place of the shared
        # ones, with this build's gallery first on PATH.
        env = dict(self.cluster.env, PATH=os.path.dirname(GALLERY) + os.pathsep + os.environ["PATH"])
        statuses = []
        for line in readme_commands():
            line = line.replace("/shared/characters", source).replace("/shared/gallery", out)
            done = subprocess.run(["bash", "-c", line], cwd=self.work, env=env, capture_output=True, text=True,
                                  timeout=600)
            statuses.append((line, done.returncode, done.stdout + done.stderr))
        jobs = [s for s in statuses if s[0].startswith("sbatch")]
        self.assertEqual(len(jobs), 1, statuses)
        # The shard with the damaged character fails, as in one run; --wait
        # returns the highest status of the array's tasks.
        self.assertEqual([s[1] for s in statuses], [1, 1], f"{statuses}\n{self.cluster.logs()}")
        self.assertEqual(sorted(f for f in os.listdir(out) if f.startswith("manifest")),
                         ["manifest-1-of-3.json", "manifest-2-of-3.json", "manifest-3-of-3.json"])
        # Each task wrote its own output file beside the submission.
        self.assertEqual(len([f for f in os.listdir(self.work) if f.startswith("slurm-")]), 3)

        def pages(folder):
            return {p: b for p, b in library.tree(folder).items() if not p.startswith("manifest")}
        self.assertEqual(pages(out), pages(one))


if __name__ == "__main__":
    # slurmd runs the jobs as their users, which only root can.
    if os.geteuid() != 0:
        print("the cluster's slurmd must run as root (tests/run.sh runs as root)")
        if os.environ.get("TALVO_REQUIRE_CONSUMERS") == "1":
            sys.exit(1)
        print("skipped")
        sys.exit(77)
    GALLERY, DEMO, README = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:])
