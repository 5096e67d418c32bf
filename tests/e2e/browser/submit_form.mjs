// Opens the sample form in Debian's headless chromium, fills it in, submits it
// and prints what the answer page shows as one JSON line.
//   node submit_form.mjs URL VALUES_JSON
// VALUES_JSON: {"name": "...", "email": "...", "message": "...", "colours": ["red"]}
import { chromium } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [url, valuesJson] = process.argv.slice(2);
const values = JSON.parse(valuesJson);
const profile = mkdtempSync(join(tmpdir(), 'torvex-chromium-'));

const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  timeout: 60000,
});
try {
  const page = context.pages()[0] ?? await context.newPage();
  await page.goto(url, { timeout: 30000 });
  await page.fill('#name', values.name);
  await page.fill('#email', values.email);
  await page.fill('#message', values.message);
  for (const colour of values.colours) {
    await page.check(`input[name="colour"][value="${colour}"]`);
  }
  await Promise.all([
    page.waitForNavigation({ timeout: 60000 }),
    page.click('#send'),
  ]);
  const result = {
    url: page.url(),
    title: await page.title(),
    thanks: await page.textContent('#thanks').catch(() => null),
    email: await page.textContent('#email').catch(() => null),
    text: await page.textContent('body'),
  };
  console.log(JSON.stringify(result));
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
