// Where the tests find the built page, the native tool and the fixtures.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const webBuild = path.resolve(process.env.ROMSIG_WEB_BUILD ?? path.join(root, 'build-web'));
export const nativeTool = path.resolve(process.env.ROMSIG_NATIVE ?? path.join(root, 'build/romsig'));
export const fixtures = path.join(root, 'tests/data');

// A tool's text with the lines it broke to fit 80 columns joined again, as
// the page shows them: a broken line goes on over lines indented by 5 or
// more and past it (the hints under a line are indented by 4).
export function unbroken(text) {
  const lines = [];
  const lead = (line) => line.length - line.trimStart().length;
  for (const line of text.split('\n')) {
    const last = lines.length > 0 ? lines[lines.length - 1] : null;
    if (last !== null && line.trim() !== '' && lead(line) >= Math.max(5, lead(last) + 2)) {
      lines[lines.length - 1] = last + ' ' + line.trimStart();
    } else {
      lines.push(line);
    }
  }
  return lines.join('\n');
}
