// Preloaded with --import: installs the page-module hooks (page-modules.mjs).
import { register } from 'node:module';

register('./page-modules.mjs', import.meta.url);
