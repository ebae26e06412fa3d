'use strict';
// SMTP capture server for tests: accepts mail on 127.0.0.1 (STARTTLS on the
// plain port, TLS from the first byte on the other), signs users in with
// PLAIN, LOGIN or XOAUTH2, and writes every accepted message and its envelope
// to files. It delivers nothing.
//
//   node smtp-capture.js <config.json>
//
// The config is read again for every connection, so a test can change the
// scripted refusals while the server runs. Keys:
//   dir            folder for the captured messages (message-N.eml and
//                  message-N.json; the .json appears last)
//   plain_port, tls_port, key, cert
//   users          { "name": "password" }
//   tokens         { "access token": "name" }
//   auth_methods   e.g. ["PLAIN", "LOGIN", "XOAUTH2"]
//   auth_optional  accept mail without a sign-in
//   hide_starttls, hide_8bitmime, hide_smtputf8
//   refuse         { "auth" | "mail" | "rcpt" | "data": { "code": 535, "text": "…" } }
//   hold_quit      QUIT is never answered (it prints "QUIT held"): the server
//                  that finishes late, for as long as the client waits

const fs = require('fs');
const path = require('path');
const { SMTPServer } = require('smtp-server');
const { SMTPConnection } = require('smtp-server/lib/smtp-connection');

const configPath = process.argv[2];
const readConfig = () => JSON.parse(fs.readFileSync(configPath, 'utf8'));
const config = readConfig();
let counter = 0;

function refusal(stage) {
  const refuse = (readConfig().refuse || {})[stage];
  if (!refuse) return null;
  const err = new Error(refuse.text);
  err.responseCode = refuse.code;
  return err;
}

const answerQuit = SMTPConnection.prototype.handler_QUIT;
SMTPConnection.prototype.handler_QUIT = function holdQuit(command, callback) {
  if (!readConfig().hold_quit) return answerQuit.call(this, command, callback);
  console.log('QUIT held');
  return callback();
};

function writeAtomic(file, data) {
  const temp = file + '.tmp';
  fs.writeFileSync(temp, data);
  fs.renameSync(temp, file);
}

function options(secure) {
  return {
    secure,
    key: fs.readFileSync(config.key),
    cert: fs.readFileSync(config.cert),
    authMethods: config.auth_methods || ['PLAIN', 'LOGIN', 'XOAUTH2'],
    authOptional: !!config.auth_optional,
    allowInsecureAuth: true,
    hideSTARTTLS: !!config.hide_starttls,
    hide8BITMIME: !!config.hide_8bitmime,
    hideSMTPUTF8: !!config.hide_smtputf8,
    banner: 'capture server ready',
    logger: false,

    onAuth(auth, session, callback) {
      const refused = refusal('auth');
      if (refused) return callback(refused);
      const current = readConfig();
      if (auth.method === 'XOAUTH2') {
        if ((current.tokens || {})[auth.accessToken] === auth.username) {
          return callback(null, { user: { name: auth.username, method: auth.method } });
        }
        return callback(null, { data: { status: '401', schemes: 'bearer', scope: 'mail' } });
      }
      if ((current.users || {})[auth.username] === auth.password) {
        return callback(null, { user: { name: auth.username, method: auth.method } });
      }
      const err = new Error('5.7.8 Authentication credentials invalid');
      err.responseCode = 535;
      return callback(err);
    },
    onMailFrom(address, session, callback) {
      callback(refusal('mail'));
    },
    onRcptTo(address, session, callback) {
      callback(refusal('rcpt'));
    },
    onData(stream, session, callback) {
      const chunks = [];
      stream.on('data', (chunk) => chunks.push(chunk));
      stream.on('end', () => {
        const refused = refusal('data');
        if (refused) return callback(refused);
        counter += 1;
        const base = path.join(config.dir, 'message-' + counter);
        writeAtomic(base + '.eml', Buffer.concat(chunks));
        writeAtomic(base + '.json', JSON.stringify({
          mail_from: session.envelope.mailFrom.address,
          mail_from_args: session.envelope.mailFrom.args || {},
          rcpt_to: session.envelope.rcptTo.map((r) => r.address),
          user: session.user ? session.user.name : '',
          auth_method: session.user ? session.user.method : '',
          secure: !!session.secure,
        }));
        callback(null, 'Message captured');
      });
    },
  };
}

const plain = new SMTPServer(options(false));
const tls = new SMTPServer(options(true));
plain.on('error', (err) => console.error('plain listener:', err.message));
tls.on('error', (err) => console.error('TLS listener:', err.message));
plain.listen(config.plain_port, '127.0.0.1', () => {
  tls.listen(config.tls_port, '127.0.0.1', () => console.log('ready'));
});

process.on('SIGTERM', () => {
  plain.close(() => tls.close(() => process.exit(0)));
  setTimeout(() => process.exit(0), 2000).unref();
});
