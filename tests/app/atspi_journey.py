#!/usr/bin/python3
"""The real `halvorn` as a screen-reader user meets it.

Starts the application in a private X server (Xvfb) with a private D-Bus session and
accessibility bus, reads its accessibility tree over AT-SPI as a screen reader does,
and types with XTest key presses (xdotool). Checks that every operable control has a
name, that the accessible Press and Toggle actions do what a click does, that a toast
and the rows (in screen order) are readable, then walks a whole journey with keys
only: Tab to a conversation, open it, send a message and read its delivery status, go
back, open settings and stay inside it, close it, lock (the tree then shows nothing of
the vault) and unlock.

Usage: atspi_journey.py PATH_TO_HALVORN
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PIN = "5173"  # the primary PIN a fresh state object starts with
MESSAGE = "Hello from the keyboard"


class Failure(Exception):
    pass


def wait_for(what, condition, timeout=10.0):
    """Polls `condition` until it returns something truthy; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except Failure:
            raise
        except Exception as error:  # the tree changes under our feet while we read it
            last_error = error
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for %s%s" % (what, " (%s)" % last_error if last_error else ""))
        time.sleep(0.05)


def retrying(read):
    """`read()`, taken again when an object vanished while it was read."""
    for attempt in range(20):
        try:
            return read()
        except Failure:
            raise
        except Exception:
            if attempt == 19:
                raise
            time.sleep(0.05)


# ---- the private session: X server, D-Bus, accessibility bus, the application ----

def die_with_parent():
    """Run in each child: it ends when this driver does, even when the driver is
    killed (a test timeout) and cannot clean up."""
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Session:
    def __init__(self, app):
        self.app = app
        self.processes = []
        self.dir = tempfile.mkdtemp(prefix="halvorn-atspi-")
        os.chmod(self.dir, 0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.dir,
            "XDG_RUNTIME_DIR": self.dir,
            "LANG": "C.UTF-8",
        }

    def spawn(self, args, **kwargs):
        process = subprocess.Popen(args, env=self.env, stdin=subprocess.DEVNULL,
                                   preexec_fn=die_with_parent, **kwargs)
        self.processes.append(process)
        return process

    def start(self):
        # The X server picks a free display and writes its number to our pipe.
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stderr=open(os.path.join(self.dir, "xvfb.log"), "w"))
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise Failure("Xvfb did not start")
                number += chunk
        self.env["DISPLAY"] = ":" + number.decode().strip()

        launched = subprocess.run(["dbus-launch"], env=self.env, capture_output=True, text=True)
        if launched.returncode != 0:
            raise Failure("dbus-launch failed: " + launched.stderr.strip())
        output = launched.stdout
        for line in output.splitlines():
            key, _, value = line.partition("=")
            if key == "DBUS_SESSION_BUS_ADDRESS":
                self.env[key] = value
            elif key == "DBUS_SESSION_BUS_PID":
                self.dbus_pid = int(value)
        if "DBUS_SESSION_BUS_ADDRESS" not in self.env:
            raise Failure("dbus-launch gave no address: " + output)

        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # pyatspi finds the buses through these.
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[key] = self.env[key]

        app_env = dict(self.env)
        app_env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            # No OpenGL under Xvfb.
            "QT_QUICK_BACKEND": "software",
        })
        self.app_process = subprocess.Popen([self.app], env=app_env, stdin=subprocess.DEVNULL,
                                            preexec_fn=die_with_parent)
        self.processes.append(self.app_process)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if getattr(self, "dbus_pid", None):
            try:
                os.kill(self.dbus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.dir, ignore_errors=True)

    def keys(self, *names):
        for name in names:
            subprocess.run(["xdotool", "key", "--clearmodifiers", name], env=self.env, check=True)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "5", text], env=self.env, check=True)


# ---- reading the tree ----

def main(app):
    session = Session(app)
    try:
        session.start()
        import pyatspi  # after the session's buses are in the environment
        journey = Journey(session, pyatspi)
        try:
            journey.run()
        except Failure:
            journey.dump()
            raise
    finally:
        session.stop()


class Journey:
    def __init__(self, session, pyatspi):
        self.session = session
        self.at = pyatspi
        self.S = pyatspi.state

    # The application's object on the desktop.
    def application(self):
        status = self.session.app_process.poll()
        if status is not None:
            raise Failure("the application ended with status %d" % status)
        desktop = self.at.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            child = desktop.getChildAtIndex(i)
            if child is not None and child.name.lower() == "halvorn":
                return child
        return None

    def walk(self, node, depth=0):
        """Every showing object under `node`, depth first (a screen reader's walk)."""
        if node is None or depth > 60:
            return
        states = node.getState()
        if node.getRole() != self.at.ROLE_APPLICATION and not states.contains(self.S.STATE_SHOWING):
            return
        yield node
        for i in range(node.childCount):
            yield from self.walk(node.getChildAtIndex(i), depth + 1)

    def objects(self):
        """One walk of the tree. An object can vanish while it is read (a sheet
        closing); the walk is then taken again."""
        return retrying(lambda: list(self.walk(self.app)))

    def find(self, role, name=None, prefix=None):
        for node in self.objects():
            if node.getRole() != role:
                continue
            if name is not None and node.name != name:
                continue
            if prefix is not None and not node.name.startswith(prefix):
                continue
            return node
        return None

    def wait_find(self, what, role, name=None, prefix=None, timeout=10.0):
        return wait_for(what, lambda: self.find(role, name, prefix), timeout)

    def wait_gone(self, what, role, name=None, prefix=None, timeout=10.0):
        wait_for(what + " to go", lambda: self.find(role, name, prefix) is None, timeout)

    def focused(self):
        """The control with the keyboard focus. Its focus scopes report the focused
        state too, and not every container between them does, so this is the deepest
        focused object of the walk (a walk lists a container before what it holds)."""
        found = retrying(lambda: ([None] + [node for node in self.objects()
                                            if node.getState().contains(self.S.STATE_FOCUSED)])[-1])
        if found is None or found.getRole() in (self.at.ROLE_APPLICATION, self.at.ROLE_FRAME,
                                                self.at.ROLE_WINDOW):
            return None
        return found

    def find_named(self, roles, name):
        for node in self.objects():
            if node.getRole() in roles and node.name == name:
                return node
        return None

    def dump(self):
        """What a reader sees at the moment of a failure, for the log."""
        if getattr(self, "app", None) is None:
            return
        print("The showing tree:", file=sys.stderr)
        try:
            for node in self.objects():
                depth, parent = 0, node.parent
                while parent is not None and parent != self.app and depth < 60:
                    depth, parent = depth + 1, parent.parent
                focus = " [focused]" if node.getState().contains(self.S.STATE_FOCUSED) else ""
                print("  %s%s%s" % ("  " * depth, self.describe(node), focus), file=sys.stderr)
        except Exception as error:  # the application may be gone
            print("  (unreadable: %s)" % error, file=sys.stderr)

    def label(self, node):
        """What a reader announces as the control's name. Qt blanks the name of a
        password field (so that no text of it can leak there); readers fall back to
        its description, which is where such a field's label lives."""
        if node.getRole() == self.at.ROLE_PASSWORD_TEXT and not node.name:
            return node.description
        return node.name

    def describe(self, node):
        return "%s %r" % (node.getRoleName(), self.label(node)) if node is not None else "nothing"

    @staticmethod
    def identity(node):
        return None if node is None else (node.getRole(), node.name, getattr(node, "path", None))

    def key_moving_focus(self, key, what):
        """Presses `key` and returns the control the focus moved to."""
        before = self.identity(self.focused())
        self.session.keys(key)
        return wait_for(what, lambda: (lambda node: node if node is not None
                                       and self.identity(node) != before else None)(self.focused()), 10)

    def wait_focus(self, what, predicate, timeout=10.0):
        return wait_for(what, lambda: (lambda node: node if node is not None and predicate(node) else None)(
            self.focused()), timeout)

    def actions(self, node):
        try:
            action = node.queryAction()
        except NotImplementedError:
            return {}
        return {action.getName(i): i for i in range(action.nActions)}

    def do(self, node, name):
        actions = self.actions(node)
        if name not in actions:
            raise Failure("%s offers no %s action (it has %s)" % (self.describe(node), name, list(actions)))
        node.queryAction().doAction(actions[name])

    OPERABLE = None

    def operable(self, node):
        if Journey.OPERABLE is None:
            at = self.at
            Journey.OPERABLE = {at.ROLE_PUSH_BUTTON, at.ROLE_TOGGLE_BUTTON, at.ROLE_CHECK_BOX,
                                at.ROLE_RADIO_BUTTON, at.ROLE_PAGE_TAB, at.ROLE_COMBO_BOX,
                                at.ROLE_MENU_ITEM, at.ROLE_TEXT, at.ROLE_PASSWORD_TEXT,
                                at.ROLE_ENTRY, at.ROLE_LINK, at.ROLE_LIST_ITEM, at.ROLE_SLIDER}
        states = node.getState()
        return (node.getRole() in Journey.OPERABLE and states.contains(self.S.STATE_FOCUSABLE)) \
            or bool(self.actions(node))

    def check_names(self, where):
        retrying(lambda: self.check_names_once(where))

    def check_names_once(self, where):
        """No operable control is unnamed."""
        unnamed = []
        seen = 0
        for node in self.objects():
            if not self.operable(node):
                continue
            seen += 1
            if not self.label(node).strip():
                parent = node.parent
                unnamed.append("%s (in %s)" % (self.describe(node), self.describe(parent)))
        if unnamed:
            raise Failure("unnamed controls on %s: %s" % (where, "; ".join(unnamed)))
        if seen == 0:
            raise Failure("no operable control found on " + where)
        print("  %s: %d operable controls, all named" % (where, seen))

    # ---- the steps ----

    def run(self):
        started = time.monotonic()
        self.app = wait_for("the application on the accessibility bus", self.application, 30)
        heading = self.wait_find("the window's heading", self.at.ROLE_HEADING, "Halvorn", timeout=30)
        print("application up after %.1f s" % (time.monotonic() - started))
        self.give_window_focus(heading)

        self.check_names("the inbox")
        self.press_actions()
        self.keyboard_journey()
        print("done in %.1f s" % (time.monotonic() - started))

    def give_window_focus(self, heading):
        window = wait_for("the window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Halvorn$"], env=self.session.env, capture_output=True,
            text=True).stdout.split())[0]
        # No window manager here: X focus is set directly, then a click on the heading
        # (which does nothing) makes Qt see an active window.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.session.env, check=True)
        x, y = heading.queryComponent().getPosition(self.at.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(x + 2), str(y + 2), "click", "1"],
                       env=self.session.env, check=True)
        wait_for("an active window", lambda: any(
            self.app.getChildAtIndex(i).getState().contains(self.S.STATE_ACTIVE)
            for i in range(self.app.childCount)))

    def press_actions(self):
        at = self.at
        # Settings: the sheet comes up; its Done closes it.
        self.do(self.wait_find("Settings", at.ROLE_PUSH_BUTTON, "Settings"), "Press")
        self.wait_find("the settings heading", at.ROLE_HEADING, "Settings & Privacy")
        self.check_names("the settings sheet")
        # A switch: its toggle action flips it.
        switches = (at.ROLE_CHECK_BOX, at.ROLE_TOGGLE_BUTTON, at.ROLE_PUSH_BUTTON)
        switch = lambda: self.find_named(switches, "Send Read Receipts")
        checked = lambda: switch().getState().contains(self.S.STATE_CHECKED)
        wait_for("the read receipts switch", switch)
        before = checked()
        self.do(switch(), "Toggle" if "Toggle" in self.actions(switch()) else "Press")
        wait_for("the switch to flip", lambda: checked() != before)
        self.do(switch(), "Press")
        wait_for("the switch to flip back", lambda: checked() == before)
        self.do(self.find(at.ROLE_PUSH_BUTTON, "Done"), "Press")
        self.wait_gone("the settings sheet", at.ROLE_HEADING, "Settings & Privacy")

        # A filter chip: "Unread" leaves only the unread conversation.
        self.do(self.wait_find("the Unread chip", at.ROLE_PUSH_BUTTON, "Unread"), "Press")
        self.wait_gone("the read conversations", at.ROLE_LIST_ITEM, prefix="Elena Vance")
        self.wait_find("the unread conversation", at.ROLE_LIST_ITEM, prefix="Kaito_Relay")
        self.do(self.find(at.ROLE_PUSH_BUTTON, "All"), "Press")
        self.wait_find("every conversation again", at.ROLE_LIST_ITEM, prefix="Elena Vance")
        # A reader walks the rows in the tree's order: it is the order on the screen,
        # the pinned conversation first, however the rows came back.
        def rows_in_reading_order():
            rows = [n for n in self.objects() if n.getRole() == at.ROLE_LIST_ITEM]
            ys = [n.queryComponent().getPosition(at.DESKTOP_COORDS)[1] for n in rows]
            return len(rows) == 3 and ys == sorted(ys) and rows[0].name.startswith("Elena Vance")
        try:
            wait_for("the rows in reading order", rows_in_reading_order, 5)
        except Failure:
            raise Failure("the tree lists the rows as %s" % [
                n.name.split(",")[0] for n in self.objects() if n.getRole() == at.ROLE_LIST_ITEM])

        # The identity card opens the identity sheet.
        self.do(self.wait_find("the identity card", at.ROLE_PUSH_BUTTON, "Local Vault"), "Press")
        self.wait_find("the identity sheet", at.ROLE_HEADING, prefix="My PQ ID")
        self.check_names("the identity sheet")
        # A toast is readable while it shows.
        self.do(self.wait_find("Copy PQ ID", at.ROLE_PUSH_BUTTON, "Copy PQ ID"), "Press")
        self.wait_find("the toast", at.ROLE_ALERT, prefix="Copied Account ID")
        self.session.keys("Escape")
        self.wait_gone("the identity sheet", at.ROLE_HEADING, prefix="My PQ ID")
        print("  Press and Toggle actions work")

    def keyboard_journey(self):
        at = self.at
        is_row = lambda node: node.getRole() == at.ROLE_LIST_ITEM and node.name.startswith("Elena Vance")
        # Tab reaches the conversations: the list is one stop, at its current row.
        is_conversation = lambda node: node.getRole() == at.ROLE_LIST_ITEM
        for _ in range(30):
            node = self.key_moving_focus("Tab", "Tab to move the focus")
            if is_conversation(node):
                break
        else:
            raise Failure("Tab never reached a conversation; last focus: " + self.describe(self.focused()))
        # The arrows walk the list; the pinned conversation is the first row.
        for _ in range(5):
            if is_row(self.focused()):
                break
            self.key_moving_focus("Up", "Up to move along the list")
        else:
            raise Failure("Up never reached the first row; focus: " + self.describe(self.focused()))
        row = self.focused()
        for part in ("Elena Vance", "Verified"):
            if part not in row.name:
                raise Failure("the row reads %r, without %r" % (row.name, part))
        self.session.keys("Down")
        self.wait_focus("the next row", lambda n: n.name.startswith("Kaito_Relay"))
        self.session.keys("Up")
        self.wait_focus("the first row again", is_row)

        # Return opens it; the keyboard is in the composer.
        self.session.keys("Return")
        self.wait_find("the conversation's heading", at.ROLE_HEADING, "Elena Vance")
        composer = self.wait_focus("the composer", lambda n: n.name == "PQ encrypted message...")
        self.check_names("the conversation")
        self.session.type(MESSAGE)
        wait_for("the typed text", lambda: MESSAGE in composer.queryText().getText(0, -1))
        self.session.keys("Return")
        bubble = self.wait_find("the sent message", at.ROLE_LIST_ITEM, prefix="You: " + MESSAGE)
        print("  sent; the bubble reads %r" % bubble.name)
        delivered = wait_for("the message delivered", lambda: [
            n for n in self.objects() if n.getRole() == at.ROLE_LIST_ITEM
            and n.name.startswith("You: " + MESSAGE) and "Delivered" in n.name], 20)[0]
        status = self.find(at.ROLE_STATUS_BAR, prefix="Last message: ")
        if status is None or "Delivered" not in status.name:
            raise Failure("the status line reads %s" % self.describe(status))
        print("  delivered: %r" % delivered.name)

        # Tab leaves the composer.
        self.wait_focus("the composer again", lambda n: n.name == "PQ encrypted message...")
        self.session.keys("Tab")
        self.wait_focus("a control after the composer", lambda n: n.name != "PQ encrypted message...")

        # Escape goes back, to the row that opened the conversation.
        self.session.keys("Escape")
        self.wait_gone("the conversation", at.ROLE_HEADING, "Elena Vance")
        self.wait_focus("the row again", is_row)

        # Ctrl+, opens settings; Tab stays inside it.
        self.session.keys("ctrl+comma")
        self.wait_find("the settings heading", at.ROLE_HEADING, "Settings & Privacy")
        inbox_names = {"Settings", "Add Contact or Group", "Lock Vault", "Toggle Privacy Blur", "All",
                       "Unread", "Groups", "Archived", "Local Vault", "Filter encrypted chats or IDs"}
        seen = []
        for _ in range(45):
            node = self.key_moving_focus("Tab", "Tab to move the focus in the sheet")
            if node.name in inbox_names or node.name.startswith(("Elena Vance", "Kaito_Relay")):
                raise Failure("Tab left the settings sheet for " + self.describe(node))
            seen.append(node.name)
        if "Done" not in seen or seen.count("Done") < 2:
            raise Failure("Tab did not cycle through the sheet: %s" % seen)
        print("  Tab cycles inside settings through %d stops" % (seen.index("Done", seen.index("Done") + 1)
                                                                - seen.index("Done")))
        self.session.keys("Escape")
        self.wait_gone("the settings sheet", at.ROLE_HEADING, "Settings & Privacy")
        self.wait_focus("the row after settings", is_row)

        # Ctrl+L locks; the PIN field is a password field with the keyboard.
        self.session.keys("ctrl+l")
        self.wait_find("the lock screen", at.ROLE_HEADING, "Halvorn Vault Locked")
        pin = self.wait_focus("the PIN field", lambda n: self.label(n) == "Enter PIN")
        if pin.getRole() != at.ROLE_PASSWORD_TEXT:
            raise Failure("the PIN field is a %s, not a password field" % pin.getRoleName())
        # A locked vault shows a reader nothing of what it guards.
        leaked = lambda: [self.describe(n) for n in self.objects()
                          if n.getRole() == at.ROLE_LIST_ITEM or "Elena Vance" in n.name]
        try:
            wait_for("the vault's content to leave the tree", lambda: not leaked(), 5)
        except Failure:
            raise Failure("the locked vault still shows " + "; ".join(leaked()))
        self.check_names("the lock screen")
        self.session.type(PIN)
        self.session.keys("Tab")
        self.wait_focus("Unlock Vault", lambda n: n.name == "Unlock Vault")
        self.session.keys("Return")
        self.wait_gone("the lock screen", at.ROLE_HEADING, "Halvorn Vault Locked")
        self.wait_find("the inbox", at.ROLE_HEADING, "Halvorn")
        self.wait_find("the conversations again", at.ROLE_LIST_ITEM, prefix="Elena Vance")
        # The keyboard is not lost: Tab lands in the inbox.
        node = self.key_moving_focus("Tab", "Tab to focus the inbox after unlocking")
        print("  locked and unlocked with keys only; Tab then reaches %s" % self.describe(node))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    try:
        main(sys.argv[1])
    except Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        sys.exit(1)
