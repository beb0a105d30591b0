"""The environment of a child interpreter that a test starts: only what the child needs from
this one, so that nothing else of the caller's environment changes what the test sees."""

import os
import re
import sys

# Set by scripts/sanitize: the sanitizer runtimes a module built with them needs preloaded,
# and their settings.
_CARRIED = ("LD_PRELOAD", "PYTHONMALLOC", "ASAN_OPTIONS", "UBSAN_OPTIONS")

# Whether the suite runs under the address sanitizer: GCC's runtime or clang's is preloaded.
SANITIZED = any(os.path.basename(lib).startswith(("libasan", "libclang_rt.asan"))
                for lib in re.split(r"[\s:]+", os.environ.get("LD_PRELOAD", "")))


def child_env():
    """This interpreter's module search path as PYTHONPATH, and the sanitizer settings."""
    env = {name: os.environ[name] for name in _CARRIED if name in os.environ}
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return env
