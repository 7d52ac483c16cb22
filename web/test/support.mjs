// Where the tests find the built page, the native tool and the fixtures.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const webBuild = path.resolve(process.env.ROMSIG_WEB_BUILD ?? path.join(root, 'build-web'));
export const nativeTool = path.resolve(process.env.ROMSIG_NATIVE ?? path.join(root, 'build/romsig'));
export const fixtures = path.join(root, 'tests/data');
