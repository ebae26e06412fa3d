// The real mail servers for the browser tests: tovra-test-peers (Dovecot, and
// on request the SMTP capture server and Radicale) as a child process that
// answers one JSON line per request. Users are user0@example.test … with
// passwords pw0 …; trustFile is the bundle of the servers' test CAs.
//
//   const peers = await startPeers({ smtp: true });
//   await peers.deliver('user0@example.test', { raw, flags: 'S', arrived: seconds });
//   …
//   await peers.stop();

import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export async function startPeers({ users = 8, smtp = false, radicale = false } = {}) {
  const program = process.env.TOVRA_TEST_PEERS;
  if (!program) throw new Error('TOVRA_TEST_PEERS is not set');
  const args = ['--users', String(users)];
  if (smtp) args.push('--smtp');
  if (radicale) args.push('--radicale');
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const stopOnExit = () => child.kill('SIGTERM');
  process.once('exit', stopOnExit);
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const first = await lines.next();
  if (first.done) throw new Error('tovra-test-peers ended before its servers were up');
  const ready = JSON.parse(first.value);

  // Requests are answered in order; one at a time keeps replies paired.
  let queue = Promise.resolve();
  const request = (body) => {
    const reply = queue.then(async () => {
      child.stdin.write(JSON.stringify(body) + '\n');
      const line = await lines.next();
      if (line.done) throw new Error('tovra-test-peers ended');
      const answer = JSON.parse(line.value);
      if (!answer.ok) throw new Error(`tovra-test-peers: ${answer.error}`);
      return answer;
    });
    queue = reply.catch(() => {});
    return reply;
  };

  return {
    ...ready,
    user: (n) => ready.users[n],
    // A message into a folder ('' is the Inbox); flags are Maildir letters
    // ("S" seen, "F" flagged, …); arrived (seconds) is the server's date.
    deliver: (user, { raw, folder = '', flags = '', arrived }) =>
      request({ op: 'deliver', user, folder, raw, flags, ...(arrived === undefined ? {} : { arrived }) }),
    createFolder: (user, folder) => request({ op: 'create_folder', user, folder }),
    kick: (user) => request({ op: 'kick', user }),
    // Dovecot away (every session ended, the ports closed) and back on the
    // same ports.
    stopImap: () => request({ op: 'stop_imap' }),
    startImap: () => request({ op: 'start_imap' }),
    smtpMessages: async () => (await request({ op: 'smtp_messages' })).messages,
    smtpRefuse: (step, code, text) => request({ op: 'smtp_refuse', step, code, text }),
    smtpClear: () => request({ op: 'smtp_clear' }),
    createCalendar: async (user, name) => (await request({ op: 'calendar', user, name })).url,
    putEvent: (user, calendar, file, ics) => request({ op: 'event', user, calendar, file, ics }),
    async stop() {
      process.removeListener('exit', stopOnExit);
      child.stdin.end();
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
    },
  };
}

// A plain message with the headers given (From, To, Subject, Date, …).
export function rawMessage(headers, body = 'Hello.') {
  const lines = Object.entries(headers).map(([name, value]) => `${name}: ${value}`);
  return `${lines.join('\r\n')}\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n${body}\r\n`;
}
