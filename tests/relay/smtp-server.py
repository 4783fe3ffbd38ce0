#!/usr/bin/python3
"""A mail server for the relay's delivery tests that answers each recipient as told.

    python3 smtp-server.py PORT OUT_DIR [OPTION...] [RULE...]

The options are for every session:
    --greet-after S    greets S seconds after the connection is made
    --refuse-greeting  greets with 554 (no service here)
    --refuse-mail      answers 553 to every MAIL FROM, naming the sender
    --dribble-mail S   answers MAIL FROM with a continuation line every S seconds that never
                       ends, for as long as the client stays (at most 5 minutes)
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


def parse_options(args):
    options = {'greet_after': 0.0, 'refuse_greeting': False, 'refuse_mail': False, 'dribble_mail': None}
    rest = []
    args = list(args)
    while args:
        arg = args.pop(0)
        if arg in ('--greet-after', '--dribble-mail'):
            options[arg[2:].replace('-', '_')] = float(args.pop(0))
        elif arg in ('--refuse-greeting', '--refuse-mail'):
            options[arg[2:].replace('-', '_')] = True
        elif arg.startswith('--'):
            sys.exit(f'unknown option {arg!r}')
        else:
            rest.append(arg)
    return options, rest


def parse_rules(args):
    rules = {}
    for arg in args:
        address, _, action = arg.partition('=')
        name, _, seconds = action.partition(':')
        if name not in ('refuse-rcpt', 'refuse-data', 'defer-rcpt', 'stall-rcpt', 'stall-data', 'garble-data'):
            sys.exit(f'unknown action {action!r}')
        rules[address.lower()] = (name, float(seconds or 0))
    return rules


class Server(SMTP):
    """aiosmtpd's server, with the greeting late or a refusal as told."""

    def __init__(self, handler, options, **kwargs):
        super().__init__(handler, **kwargs)
        self.options = options
        self.greeted = False

    async def push(self, status):
        # The first line a session sends is its greeting.
        if not self.greeted:
            self.greeted = True
            await asyncio.sleep(self.options['greet_after'])
            if self.options['refuse_greeting']:
                status = '554 5.3.2 sink.test no SMTP service here'
        await super().push(status)


class Handler:
    def __init__(self, out_dir, options, rules):
        self.out_dir = out_dir
        self.options = options
        self.rules = rules
        self.received = 0

    def rule(self, address):
        return self.rules.get(address.lower(), self.rules.get('*', (None, 0)))

    def log_rcpt(self, address):
        line = json.dumps({'to': address, 'at': time.time()})
        with open(os.path.join(self.out_dir, 'rcpt.log'), 'a') as log:
            log.write(line + '\n')

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.options['refuse_mail']:
            return f'553 5.7.1 <{address}>: Sender address rejected: not owned by user'
        if self.options['dribble_mail'] is not None:
            until = time.monotonic() + 300
            while time.monotonic() < until and server.transport and not server.transport.is_closing():
                await server.push('250-still thinking')
                await asyncio.sleep(self.options['dribble_mail'])
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return '250 OK'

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
    options, rules = parse_options(sys.argv[3:])
    handler = Handler(out_dir, options, parse_rules(rules))
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(
        loop.create_server(lambda: Server(handler, options, hostname='sink.test', ident='test server'), '127.0.0.1', port))
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    print('listening', flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == '__main__':
    main()
