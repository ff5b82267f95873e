#!/usr/bin/env python3
"""A day of use of halvorn-cli on its manual clock, as bench/soak/soak_app.cpp gives
the application window: every 30 s a message to one of two conversations in turn
(opened first), their timers at 5 minutes and 1 hour, a view-once message every 20
minutes revealed 15 s later, a sheet flag raised and lowered every 10 minutes, the
vault locked for a minute every hour. The cover-traffic loop and the expiry sweep run
inside the CLI as in the application. Time moves in one-second steps.

Every simulated hour one CSV line goes to stdout:

    hour,rss_kb,messages

rss_kb is the CLI process's VmRSS from /proc/<pid>/status; messages the messages the
state object holds.

    soak_cli.py HALVORN_CLI [HOURS]
"""
import json
import subprocess
import sys

CONVERSATIONS = ("chat-elena", "chat-kaito")
SHEETS = ("showSettingsSheet", "showMixnetSheet", "showMyIDSheet", "showAddContactSheet",
          "showOnboardingSheet", "verifySheetChatID")


class Cli:
    def __init__(self, program):
        self.process = subprocess.Popen([program, "--manual-clock"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)

    def ask(self, **request):
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        answer = json.loads(self.process.stdout.readline())
        if not answer.get("ok"):
            raise RuntimeError(f"{request['op']} refused: {answer.get('error')}")
        return answer

    def call(self, name, **args):
        return self.ask(op="call", name=name, args=args).get("result")

    def rss_kb(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return -1

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def main():
    program = sys.argv[1]
    hours = int(sys.argv[2]) if len(sys.argv) > 2 else 24
    cli = Cli(program)
    cli.call("updateTimer", label="5m", chatId=CONVERSATIONS[0])
    cli.call("updateTimer", label="1h", chatId=CONVERSATIONS[1])

    def sample(hour):
        state = cli.ask(op="state")
        messages = sum(len(chat["messages"]) for chat in state["chats"])
        print(f"{hour},{cli.rss_kb()},{messages}", flush=True)

    cli.ask(op="advance", seconds=1)
    print("hour,rss_kb,messages")
    sample(0)
    sent = 0
    sheets_shown = 0
    view_once_chat = None
    for t in range(1, hours * 3600 + 1):
        in_hour = t % 3600
        if t % 30 == 0:
            chat_id = CONVERSATIONS[sent % 2]
            cli.call("popConversation")  # nothing while none is open
            cli.call("pushConversation", chatId=chat_id)
            view_once = sent % 40 == 39
            if view_once:
                cli.ask(op="set", field="viewOnceComposerEnabled", value=True)
            cli.call("sendMessage", text=f"Soak message {sent}, a line of ordinary length.",
                     chatId=chat_id)
            if view_once:
                view_once_chat = chat_id
            sent += 1
        elif t % 30 == 15 and view_once_chat:
            state = cli.ask(op="state")
            chat = next(c for c in state["chats"] if c["id"] == view_once_chat)
            for message in reversed(chat["messages"]):
                if message["isViewOnce"] and not message["isRevealed"]:
                    cli.call("revealViewOnceMessage", messageId=message["id"],
                             chatId=view_once_chat)
                    break
            view_once_chat = None
        if t % 600 in (300, 330):
            opening = t % 600 == 300
            field = SHEETS[sheets_shown % len(SHEETS)]
            if field == "verifySheetChatID":
                value = CONVERSATIONS[1] if opening else None
            else:
                value = opening
            cli.ask(op="set", field=field, value=value)
            if not opening:
                sheets_shown += 1
        if in_hour == 1800:
            cli.ask(op="set", field="isLocked", value=True)
        if in_hour == 1860 and not cli.call("unlockWithPIN", pin="5173"):
            raise RuntimeError("the PIN did not unlock the vault")
        cli.ask(op="advance", seconds=1)
        if in_hour == 0:
            sample(t // 3600)
    cli.close()


if __name__ == "__main__":
    main()
