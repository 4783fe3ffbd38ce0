#!/usr/bin/python3
"""A mail server for the relay's delivery tests that answers each recipient as told.

    python3 smtp-server.py PORT OUT_DIR [RULE...]

Every rule is ADDRESS=ACTION, where ACTION is one of
    refuse-rcpt        550 to RCPT TO
    refuse-data        550 to the end of the data
    defer-rcpt         451 to RCPT TO
    stall-rcpt:S       answers RCPT TO after S seconds (a tarpit)
    stall-data:S       answers the end of the data after S seconds
    garble-data        answers the end of the data with a line that is no SMTP reply
ADDRESS * is every address without a rule of its own.
Each mail it accepts is written to OUT_DIR as one JSON file (from, to, data); every RCPT TO
it is asked is appended as it arrives, before any answer, as one JSON line to
OUT_DIR/rcpt.log (to, and the time in "at"). It stops on SIGTERM.
"""
import asyncio
import json
import os
import signal
import sys
import time

from aiosmtpd.smtp import SMTP


def parse_rules(args):
    rules = {}
    for arg in args:
        address, _, action = arg.partition('=')
        name, _, seconds = action.partition(':')
        if name not in ('refuse-rcpt', 'refuse-data', 'defer-rcpt', 'stall-rcpt', 'stall-data', 'garble-data'):
            sys.exit(f'unknown action {action!r}')
        rules[address.lower()] = (name, float(seconds or 0))
    return rules


class Handler:
    def __init__(self, out_dir, rules):
        self.out_dir = out_dir
        self.rules = rules
        self.received = 0

    def rule(self, address):
        return self.rules.get(address.lower(), self.rules.get('*', (None, 0)))

    def log_rcpt(self, address):
        line = json.dumps({'to': address, 'at': time.time()})
        with open(os.path.join(self.out_dir, 'rcpt.log'), 'a') as log:
            log.write(line + '\n')

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        self.log_rcpt(address)
        action, seconds = self.rule(address)
        if action == 'stall-rcpt':
            await asyncio.sleep(seconds)
        if action == 'refuse-rcpt':
            answer = f'550 5.1.1 <{address}>: Recipient address rejected: User unknown'
        elif action == 'defer-rcpt':
            answer = '451 4.3.0 Try again later'
        else:
            envelope.rcpt_tos.append(address)
            answer = '250 OK'
        return answer

    async def handle_DATA(self, server, session, envelope):
        for address in envelope.rcpt_tos:
            action, seconds = self.rule(address)
            if action == 'stall-data':
                await asyncio.sleep(seconds)
            if action == 'refuse-data':
                return f'550 5.7.1 Message to {address} refused by policy'
            if action == 'garble-data':
                return 'five hundred and fifty, go away'
        data = envelope.original_content or envelope.content
        mail = {
            'from': envelope.mail_from,
            'to': list(envelope.rcpt_tos),
            'data': data.decode('utf-8', 'replace'),
        }
        self.received += 1
        path = os.path.join(self.out_dir, f'{time.time_ns()}-{os.getpid()}-{self.received}.json')
        with open(path + '.part', 'w') as out:
            json.dump(mail, out)
        os.rename(path + '.part', path)
        return '250 2.0.0 Queued'


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    port, out_dir = int(sys.argv[1]), sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    handler = Handler(out_dir, parse_rules(sys.argv[3:]))
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(
        loop.create_server(lambda: SMTP(handler, hostname='sink.test', ident='test server'), '127.0.0.1', port))
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    print('listening', flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == '__main__':
    main()
