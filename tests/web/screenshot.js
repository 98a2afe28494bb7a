// Takes docs/web.png: the page after a picture and a UTF-8 text were converted.
//   node screenshot.js [OUT.png]      (places as for the test; see harness.js)
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { places, openPage, runWithBrowser } = require('./harness');

const where = places();
const out = path.resolve(process.argv[2] || path.join(__dirname, '..', '..', 'docs', 'web.png'));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-shot-'));
const story = path.join(work, 'notes.txt');
// A UTF-8 text, as most are today: the page offers to store it in the handheld's character set.
fs.writeFileSync(story, '“Notes” – café, 5 €\n' + fs.readFileSync(path.join(where.fixtures, 'README.md'), 'utf8'));
runWithBrowser(where, work, { width: 980, height: 800 }, async (browser, server) => {
  const { page } = await openPage(browser, server.url);
  const input = await page.$('#files');
  await input.uploadFile(path.join(where.fixtures, 'jpeg', 'testorig.jpg'), story);
  await page.waitForFunction(() => document.querySelector('#items li.previewed'));
  await page.click('#convert');
  await page.waitForFunction(() => document.querySelector('#all a.download'));
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.screenshot({ path: out, fullPage: true });
  console.log('wrote ' + out);
});
