// Which font faces the system has, as the HWP view finds out by measuring, remembered across runs.
// Finding out costs the web view a font lookup of a few milliseconds per face, and a document names
// a dozen faces, most of them not installed: without the memory, the first document of every run
// pays for all of them before its first page. A remembered answer is used at once and looked at
// again when the page is idle (`check`), so that fonts installed or removed since are noticed.
// Pure: the storage and the probe are handed in, so that it runs under node.

export const FACE_STORE_KEY = 'lumadoc.hwp.faces';
// Far more than the faces of a reader's documents; the oldest answers go first.
export const MAX_REMEMBERED_FACES = 400;

function readRemembered(storage) {
  const remembered = new Map();
  try {
    const stored = JSON.parse(storage?.getItem(FACE_STORE_KEY) ?? 'null');
    if (!Array.isArray(stored)) return remembered;
    for (const entry of stored) {
      if (Array.isArray(entry) && entry.length === 2 && typeof entry[0] === 'string'
        && typeof entry[1] === 'boolean') remembered.set(entry[0], entry[1]);
    }
  } catch {
    // Unreadable or no storage at all: every face is measured, as on a first run.
  }
  while (remembered.size > MAX_REMEMBERED_FACES) remembered.delete(remembered.keys().next().value);
  return remembered;
}

// `storage`: getItem/setItem (the page's localStorage) or null; `probe(name)`: whether the system
// has the face, measured now.
export function createFaceMemory(storage, probe) {
  // Measured in this page: holds for the page's life.
  const found = new Map();
  const remembered = readRemembered(storage);
  // Remembered answers given out before this page measured them.
  const pending = new Set();

  function record(name, available) {
    found.set(name, available);
    if (remembered.get(name) === available) return;
    remembered.delete(name); // newest last
    remembered.set(name, available);
    if (remembered.size > MAX_REMEMBERED_FACES) remembered.delete(remembered.keys().next().value);
    try {
      storage?.setItem(FACE_STORE_KEY, JSON.stringify([...remembered]));
    } catch {
      // Storage full or refused: the answer still holds for this page.
    }
  }

  return {
    available(name) {
      if (found.has(name)) return found.get(name);
      if (remembered.has(name)) {
        pending.add(name);
        return remembered.get(name);
      }
      const available = probe(name);
      record(name, available);
      return available;
    },

    // Measures a face now unless this page already has. True when an answer given out earlier,
    // from the memory, was wrong.
    check(name) {
      if (found.has(name)) return false;
      const given = pending.has(name) ? remembered.get(name) : undefined;
      pending.delete(name);
      const available = probe(name);
      record(name, available);
      return given !== undefined && given !== available;
    },

    // Faces answered from the memory and not measured yet, oldest first.
    pending() {
      return [...pending];
    },
  };
}
