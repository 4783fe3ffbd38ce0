#!/usr/bin/python3
"""SMTP delivery benchmark: the relay program against the tests' mail server
(tests/relay/smtp-server.py, Debian's python3-aiosmtpd) on loopback, in the cases a mail
server makes hard, printing what it measured.

    relay/bench/smtp_delivery.py [BUILD_DIR] [CASE...]

Cases: refusal, slow-end (65 s), tarpit, kill, term, rate, sender-refused, late-greeting,
dribble. All of them by default; about three minutes, the cases side by side where they do
not share a figure of time.
"""
import json
import os
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
SERVER = os.path.join(ROOT, 'tests', 'relay', 'smtp-server.py')
PYTHON = '/usr/bin/python3'


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_for(check, seconds, step=0.05):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(step)
    return check()


def listening(port):
    with socket.socket() as s:
        return s.connect_ex(('127.0.0.1', port)) == 0


class Case:
    def __init__(self, relay_binary, name):
        self.relay_binary = relay_binary
        self.dir = tempfile.mkdtemp(prefix=f'smtp-bench-{name}-')
        self.port = free_port()
        self.smtp_port = free_port()
        self.relay = None
        self.server = None

    def start_server(self, rules=()):
        self.server = subprocess.Popen([PYTHON, SERVER, str(self.smtp_port), os.path.join(self.dir, 'received'),
                                        *rules], stdout=subprocess.DEVNULL)
        assert wait_for(lambda: listening(self.smtp_port), 10), 'the mail server did not start'

    def stop_server(self):
        if self.server:
            self.server.kill()
            self.server.wait()
            self.server = None

    def start_relay(self, **settings):
        env = dict(os.environ, DUSKVANE_RELAY_ANNOUNCE='0', DUSKVANE_RELAY_PORT=str(self.port),
                   DUSKVANE_RELAY_DATA_DIR=os.path.join(self.dir, 'data'),
                   DUSKVANE_RELAY_SMTP_URL=f'smtp://127.0.0.1:{self.smtp_port}', DUSKVANE_RELAY_SMTP_REQUIRE_TLS='0',
                   DUSKVANE_RELAY_RETRY_FIRST='1', DUSKVANE_RELAY_RETRY_MAX='2',
                   DUSKVANE_RELAY_CLIENT_PER_MINUTE='1000000', DUSKVANE_RELAY_NETWORK_PER_MINUTE='10000000',
                   DUSKVANE_RELAY_IPV4_NETWORK_MAILS_PER_HOUR='10000000', DUSKVANE_RELAY_MAILS_PER_HOUR='100000000',
                   DUSKVANE_RELAY_MAX_QUEUE_DEPTH='100000000')
        env.update({f'DUSKVANE_RELAY_{key.upper()}': str(value) for key, value in settings.items()})
        log = open(os.path.join(self.dir, 'relay.log'), 'a')
        self.relay = subprocess.Popen([self.relay_binary], env=env, stdout=log, stderr=log)
        assert wait_for(lambda: listening(self.port), 10), 'the relay did not start'

    def stop_relay(self, sig=signal.SIGKILL):
        started = time.monotonic()
        self.relay.send_signal(sig)
        status = self.relay.wait()
        self.relay = None
        return time.monotonic() - started, status

    def post(self, to):
        body = json.dumps({'to': to, 'scenario': 2, 'name': '', 'sex': ''}).encode()
        request = urllib.request.Request(f'http://127.0.0.1:{self.port}/send-email', data=body,
                                         headers={'Origin': 'duskvaneos://app', 'Content-Type': 'application/json'})
        with urllib.request.urlopen(request, timeout=10) as answer:
            assert answer.status == 200

    def health(self):
        try:
            with urllib.request.urlopen(f'http://127.0.0.1:{self.port}/healthz', timeout=5) as answer:
                return answer.status, answer.read().decode()
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode()

    def received(self):
        counts = {}
        folder = os.path.join(self.dir, 'received')
        for name in os.listdir(folder) if os.path.isdir(folder) else []:
            if name.endswith('.json'):
                with open(os.path.join(folder, name)) as f:
                    for to in json.load(f)['to']:
                        counts[to] = counts.get(to, 0) + 1
        return counts

    def asked(self, address):
        try:
            with open(os.path.join(self.dir, 'received', 'rcpt.log')) as f:
                return sum(1 for line in f if json.loads(line)['to'] == address)
        except FileNotFoundError:
            return 0

    def queue(self, sql, *args):
        db = sqlite3.connect(f'file:{os.path.join(self.dir, "data", "queue.sqlite3")}?mode=ro', uri=True, timeout=5)
        try:
            return db.execute(sql, args).fetchall()
        finally:
            db.close()

    def close(self):
        if self.relay:
            self.stop_relay()
        self.stop_server()
        subprocess.run(['rm', '-rf', self.dir])


def refusal(binary):
    case = Case(binary, 'refusal')
    try:
        case.start_server(['unknown@example.org=refuse-rcpt', 'policy@example.org=refuse-data'])
        case.start_relay()
        started = time.monotonic()
        case.post('unknown@example.org')
        case.post('policy@example.org')
        done = wait_for(lambda: case.queue("SELECT COUNT(*) FROM mails WHERE state = 'failed'")[0][0] == 2, 10)
        given_up = time.monotonic() - started
        time.sleep(20 - given_up)
        errors = case.queue('SELECT recipient, attempts, last_error FROM mails ORDER BY id')
        lines = [(f'refusal: both given up {given_up * 1000:.0f} ms after they were posted' if done else
                  'refusal: not given up within 10 s') + ' (retry waits 1 to 2 s)']
        for to, attempts, error in errors:
            lines.append(f'  {to}: asked RCPT {case.asked(to)} time(s) in 20 s, {attempts} attempt(s), last_error "{error}"')
        return lines
    finally:
        case.close()


def slow_end(binary):
    case = Case(binary, 'slow-end')
    try:
        case.start_server(['slow@example.org=stall-data:65'])
        case.start_relay()
        started = time.monotonic()
        case.post('slow@example.org')
        sent = wait_for(lambda: case.queue("SELECT state FROM mails")[0][0] == 'sent', 140, 0.2)
        took = time.monotonic() - started
        time.sleep(5)
        outcome = f'recorded sent after {took:.1f} s' if sent else 'not recorded sent within 140 s'
        return [f'slow-end: the end of the data answered after 65 s (default timeouts): {outcome}, '
                f'{case.received().get("slow@example.org", 0)} copies at the server 5 s later']
    finally:
        case.close()


def tarpit(binary):
    case = Case(binary, 'tarpit')
    try:
        case.start_server(['tarpit@example.org=stall-rcpt:50'])
        case.start_relay()
        case.post('tarpit@example.org')
        wait_for(lambda: case.asked('tarpit@example.org') == 1, 10)
        started = time.monotonic()
        for i in range(5):
            case.post(f'player{i}@example.org')
        status, body = None, None
        while not wait_for(lambda: sum(case.received().values()) == 5, 1) and time.monotonic() - started < 20:
            if status is None and time.monotonic() - started > 12:
                status, body = case.health()
        took = time.monotonic() - started
        delivered = sum(case.received().values())
        if status is None:
            time.sleep(max(0, 12 - took))
            status, body = case.health()
        outcome = (f'the 5 others delivered {took * 1000:.0f} ms after they were posted' if delivered == 5 else
                   f'{delivered} of the 5 others delivered within 20 s')
        return [f'tarpit: RCPT answered after 50 s for one mail; {outcome}; /healthz 12 s into the tarpit: {status} '
                f'{body}']
    finally:
        case.close()


def sender_refused(binary):
    case = Case(binary, 'sender-refused')
    try:
        case.start_server(['--refuse-mail'])
        case.start_relay(unreachable_alert=5)
        started = time.monotonic()
        case.post('waiting@example.org')
        failing = wait_for(lambda: case.health()[0] == 503, 20, 0.1)
        took = time.monotonic() - started
        status, body = case.health()
        attempts, state = case.queue('SELECT attempts, state FROM mails')[0]
        outcome = f'/healthz {status} {took:.1f} s after the mail was posted' if failing else f'/healthz {status} 20 s on'
        return [f'sender-refused: 553 to every MAIL FROM, unreachable_alert_seconds=5: {outcome}, {body}; the mail '
                f'{state} after {attempts} attempt(s)']
    finally:
        case.close()


def late_greeting(binary):
    case = Case(binary, 'late-greeting')
    try:
        case.start_server(['--greet-after', '12'])
        case.start_relay()
        started = time.monotonic()
        case.post('greeted@example.org')
        sent = wait_for(lambda: case.queue('SELECT state FROM mails')[0][0] == 'sent', 40, 0.1)
        took = time.monotonic() - started
        attempts, error = case.queue('SELECT attempts, last_error FROM mails')[0]
        outcome = f'recorded sent {took:.1f} s after it was posted' if sent else 'not sent within 40 s'
        return [f'late-greeting: greeting after 12 s (default timeouts): {outcome}, {attempts} attempt(s), '
                f'last_error "{error}"']
    finally:
        case.close()


def dribble(binary):
    case = Case(binary, 'dribble')
    try:
        case.start_server(['--dribble-mail', '1'])
        case.start_relay(smtp_command_timeout=10)
        started = time.monotonic()
        case.post('dribbled@example.org')
        ended = wait_for(lambda: case.queue('SELECT attempts FROM mails')[0][0] >= 1, 60, 0.1)
        took = time.monotonic() - started
        error = case.queue('SELECT last_error FROM mails')[0][0]
        outcome = f'the attempt ended {took:.1f} s after the mail was posted' if ended else 'no attempt ended in 60 s'
        return [f'dribble: MAIL FROM answered with a continuation line each second, never ending, '
                f'smtp_command_timeout_seconds=10: {outcome}, last_error "{error}"']
    finally:
        case.close()


def stopped(binary, sig):
    name = 'kill' if sig == signal.SIGKILL else 'term'
    case = Case(binary, name)
    mails = 200
    try:
        case.start_server(['slow@example.org=stall-data:30', '*=stall-data:0.05'])
        case.start_relay()
        case.post('slow@example.org')
        for i in range(1, mails):
            case.post(f'player{i}@example.org')
        wait_for(lambda: sum(case.received().values()) >= 60, 60)
        took, status = case.stop_relay(sig)
        at_stop = sum(case.received().values())
        case.stop_server()
        case.start_server()
        case.start_relay()
        wait_for(lambda: case.queue("SELECT COUNT(*) FROM mails WHERE state = 'pending'")[0][0] == 0, 60)
        time.sleep(1)
        received = case.received()
        copies = sum(received.values())
        how = 'SIGKILL' if sig == signal.SIGKILL else f'SIGTERM (exited in {took:.1f} s, status {status})'
        return [f'{name}: {how} with {at_stop} of {mails} mails at the server, one stuck for 30 s at the end of its '
                f'data, 4 sessions; after a restart: {len(received)} distinct mails, {copies - len(received)} '
                f'second copies, {mails - len(received)} lost']
    finally:
        case.close()


def rate(binary):
    lines = []
    mails = 2000
    for sessions in (1, 4):
        case = Case(binary, f'rate{sessions}')
        try:
            # The queue filled beforehand, so only delivery is timed.
            case.start_relay()
            case.stop_relay(signal.SIGTERM)
            db = sqlite3.connect(os.path.join(case.dir, 'data', 'queue.sqlite3'))
            now = int(time.time())
            message = 'Subject: bench\r\n\r\n' + ('x' * 75 + '\r\n') * 20
            db.executemany('INSERT INTO mails(recipient, scenario, message, created, next_attempt) VALUES (?, 2, ?, ?, ?)',
                           [(f'p{i}@example.org', message, now, now) for i in range(mails)])
            db.commit()
            db.close()
            case.start_server()
            started = time.monotonic()
            case.start_relay(delivery_connections=sessions)
            wait_for(lambda: case.queue("SELECT COUNT(*) FROM mails WHERE state = 'pending'")[0][0] == 0, 300, 0.1)
            took = time.monotonic() - started
            states = dict(case.queue('SELECT state, COUNT(*) FROM mails GROUP BY state'))
            errors = case.queue('SELECT last_error FROM mails WHERE last_error IS NOT NULL LIMIT 1')
            lines.append(f'rate: {mails} queued mails, delivery_connections={sessions}: {took:.1f} s, '
                         f'{mails / took:.0f} mails/s, {states}, {sum(case.received().values())} at the server'
                         + (f', e.g. {errors[0][0]}' if errors else ''))
        finally:
            case.close()
    return lines


def main():
    args = sys.argv[1:]
    build = args.pop(0) if args and os.path.isdir(args[0]) else os.path.join(ROOT, 'build')
    binary = os.path.join(build, 'relay', 'duskvaneos-relay')
    cases = {'refusal': refusal, 'slow-end': slow_end, 'tarpit': tarpit,
             'kill': lambda b: stopped(b, signal.SIGKILL), 'term': lambda b: stopped(b, signal.SIGTERM), 'rate': rate,
             'sender-refused': sender_refused, 'late-greeting': late_greeting, 'dribble': dribble}
    chosen = args or list(cases)
    results = {}

    def run(name):
        try:
            results[name] = cases[name](binary)
        except Exception as error:  # a case that failed says so, the others still run
            results[name] = [f'{name}: failed: {error!r}']

    # The long waits side by side; the rate on its own afterwards.
    threads = [threading.Thread(target=run, args=(name,)) for name in chosen if name != 'rate']
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if 'rate' in chosen:
        run('rate')
    for name in chosen:
        print('\n'.join(results[name]))


if __name__ == '__main__':
    main()
