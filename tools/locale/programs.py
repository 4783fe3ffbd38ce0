"""Running the Debian programs the language tools lean on (OpenCC, xgettext)."""

import subprocess


def run(command, package, error, **options):
    """Runs `command` and returns what it printed, as text; raises `error` naming the Debian
    package when the program is missing, and with its own complaint when it fails."""
    try:
        return subprocess.run(command, capture_output=True, text=True, encoding="utf-8", check=True, **options).stdout
    except FileNotFoundError:
        raise error("%s is not installed (Debian's package %s)" % (command[0], package))
    except subprocess.CalledProcessError as e:
        raise error("%s failed: %s" % (command[0], e.stderr.strip()))
