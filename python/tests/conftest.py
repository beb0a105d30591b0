import os
import sys

# The module is imported from the build tree (scripts/test sets ZM_PACKAGE_DIR), so a stale
# install elsewhere on sys.path cannot shadow it.
_package_dir = os.environ.get("ZM_PACKAGE_DIR")
if _package_dir:
    sys.path.insert(0, _package_dir)
