// Module hooks that let node's test runner import the page's modules as the
// browser does: "/shared/…" and "/static/…" name the folders the service
// serves them from, and every file there is an ES module.

const ROOTS = [
  ['/shared/', new URL('../../../common_core/shared/', import.meta.url)],
  ['/static/', new URL('../../../korvo/static/', import.meta.url)],
];

export async function resolve(specifier, context, nextResolve) {
  for (const [prefix, root] of ROOTS) {
    if (specifier.startsWith(prefix)) return nextResolve(new URL(specifier.slice(prefix.length), root).href, context);
  }
  return nextResolve(specifier, context);
}

export async function load(url, context, nextLoad) {
  if (ROOTS.some(([, root]) => url.startsWith(root.href))) return nextLoad(url, { ...context, format: 'module' });
  return nextLoad(url, context);
}
