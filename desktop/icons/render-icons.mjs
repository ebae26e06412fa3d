// Renders the application mark (dist/icon.svg) into the bundle's PNG icons
// with Debian's chromium, transparent outside the tile. Run it again after
// the mark changes:  node desktop/icons/render-icons.mjs
// (playwright-core comes from tests/peers; nothing is downloaded).

import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const { chromium } = createRequire(path.join(repo, 'tests/peers/package.json'))('playwright-core');

const sizes = { '32x32.png': 32, '128x128.png': 128, '128x128@2x.png': 256 };
const svg = readFileSync(path.join(repo, 'dist/icon.svg'), 'utf8');

const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium' });
try {
  for (const [name, size] of Object.entries(sizes)) {
    const page = await browser.newPage({ viewport: { width: size, height: size } });
    const url = 'data:image/svg+xml;base64,' + Buffer.from(svg).toString('base64');
    await page.setContent(
      `<style>html,body{margin:0;background:transparent}</style><img src="${url}" width="${size}" height="${size}">`);
    await page.locator('img').evaluate((img) => img.decode());
    writeFileSync(path.join(here, name), await page.screenshot({ omitBackground: true }));
    await page.close();
  }
} finally {
  await browser.close();
}
