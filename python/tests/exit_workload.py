"""Four daemon threads loop inside the module, in the Python code it calls (argv[1] names
which), while the main thread returns and the interpreter exits under them. With argv[2]
"late" the module is first imported by an `atexit` callback, which starts the threads as the
interpreter has begun to exit."""

import atexit
import sys
import threading
import time


def start(loop):
    import exit_loops  # imports the module

    for _ in range(4):
        threading.Thread(target=exit_loops.LOOPS[loop], daemon=True).start()
    time.sleep(0.05)


if __name__ == "__main__":
    if sys.argv[2:] == ["late"]:
        atexit.register(start, sys.argv[1])
    else:
        start(sys.argv[1])
