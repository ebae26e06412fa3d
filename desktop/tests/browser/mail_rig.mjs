// A main window on the real mail servers: Dovecot and the SMTP capture
// server, a rig that trusts them and one account of user 0 saved through the
// back end. stop() checks that the page met no script error or policy
// violation on the way, then ends everything.

import assert from 'node:assert/strict';

import { startPeers } from './peers.mjs';
import { mailAccount, startRigFromEnvironment } from './rig.mjs';

// account(saved) may change the saved account record before it is stored.
export async function startMailRig({ users = 3, settings, account = () => {} } = {}) {
  const peers = await startPeers({ users, smtp: true });
  const rig = await startRigFromEnvironment({ peers, settings }).catch(async (failure) => {
    await peers.stop();
    throw failure;
  });
  const ann = mailAccount(peers, 0, 'Ann');
  account(ann.account);
  const saved = await rig.invoke('save_account', ann);
  assert.equal(saved.ok, true, JSON.stringify(saved.value));
  const main = await rig.open();
  return {
    peers,
    rig,
    main,
    accountId: saved.value.id,
    user: (n) => peers.user(n).name,
    async stop() {
      try {
        assert.deepEqual(main.errors, []);
        assert.deepEqual(main.consoleErrors, []);
      } finally {
        await rig.stop();
        await peers.stop();
      }
    },
  };
}

// Asks check() every 100 ms until it gives something true, for 30 seconds.
export async function until(what, check) {
  for (let tries = 0; tries < 300; tries++) {
    const value = await check();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`gave up waiting for ${what}`);
}

// Takes the toasts off the screen, so the next ones are read alone.
export const clearToasts = (page) =>
  page.evaluate(() => document.querySelectorAll('#toasts .toast').forEach((item) => item.remove()));
