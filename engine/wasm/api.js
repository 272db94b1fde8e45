// The page's interface to the HWP engine, appended to the emscripten module so that the engine
// is one ES module plus its .wasm file.
//   await init(wasmUrl)            once; wasmUrl may also be the module's bytes. Fetches and
//                                  compiles the engine and starts an instance; a failure here is
//                                  the page's to keep
//   await ready()                  before each document: brings up a fresh instance when the last
//                                  one broke
//   const doc = new HwpDocument(bytes)   bytes: Uint8Array; throws Error(message) when the
//                                        file cannot be shown
//   doc.pageCount, doc.renderPageSvg(i), doc.free()
// Text is measured with globalThis.measureTextWidth(font, text), which the page defines first;
// a face for which globalThis.fontFamilyAvailable(name), where defined, answers false is left out
// of the family lists.
//
// An instance that aborts, traps or runs out of memory inside a call is left mid-operation: its
// heap keeps what the call had taken, and every later document would fail the same way. Such an
// instance is dropped at once; the document that broke it fails with ENGINE_STOPPED, the
// documents still open on it with the same message, and ready() instantiates the compiled module
// anew for the next one.

const ENGINE_STOPPED = '한글 엔진이 이 문서를 처리하다가 멈췄습니다. 문서가 너무 크거나 손상되었을 수 있습니다.';

let compiled = null; // WebAssembly.Module, instantiated again after a breakage
let instance = null; // the emscripten module documents are made with; null once it broke
let starting = null; // a fresh instance on its way

async function compile(wasmUrl) {
  if (wasmUrl instanceof ArrayBuffer || ArrayBuffer.isView(wasmUrl)) {
    return WebAssembly.compile(wasmUrl);
  }
  const response = await fetch(String(wasmUrl), { credentials: 'same-origin' });
  if (!response.ok) throw new Error(`HWP engine: ${wasmUrl}: HTTP ${response.status}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

async function instantiate() {
  // The module waits for `receive` and would wait for ever after a failed instantiation (no
  // memory for another instance, say): such a failure settles the start instead.
  let failed;
  const failure = new Promise((resolve, reject) => {
    failed = reject;
  });
  const made = createLumadocHwp({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(compiled, imports).then((made) => receive(made, compiled)).catch(failed);
      return {};
    },
    // abort() calls this on the module (these options become it) before it throws, whoever
    // catches the throw.
    onAbort() {
      this.broken = true;
    },
  });
  return Promise.race([made, failure]);
}

// Any throw out of the instance leaves it unusable; the caller gets the reader's message.
function stopped(module, err) {
  module.broken = true;
  if (instance === module) instance = null;
  const detail = err instanceof Error ? err.message : String(err);
  return new Error(`${ENGINE_STOPPED} (${detail})`, { cause: err });
}

function call(module, fn) {
  if (module.broken) throw stopped(module, 'Aborted()');
  try {
    return fn();
  } catch (err) {
    throw stopped(module, err);
  }
}

export async function init(wasmUrl) {
  if (compiled) return;
  const module = await compile(wasmUrl);
  compiled = module;
  try {
    instance = await instantiate();
  } catch (err) {
    compiled = null;
    throw err;
  }
}

export async function ready() {
  if (!compiled) throw new Error('HWP engine is not initialised');
  if (instance && !instance.broken) return;
  instance = null;
  starting ??= instantiate().finally(() => { starting = null; });
  instance = await starting;
}

export class HwpDocument {
  #module;
  #doc;

  constructor(bytes) {
    if (!compiled) {
      throw new Error('HWP engine is not initialised');
    }
    if (!instance || instance.broken) {
      throw new Error(`${ENGINE_STOPPED} (await ready() first)`);
    }
    if (!(bytes instanceof Uint8Array)) {
      throw new TypeError('HwpDocument expects a Uint8Array');
    }
    const module = instance;
    const doc = call(module, () => new module.HwpDocument(bytes));
    const message = call(module, () => (doc.ok() ? null : doc.error()));
    if (message !== null) {
      call(module, () => doc.delete());
      throw new Error(message);
    }
    this.#module = module;
    this.#doc = doc;
  }

  get pageCount() {
    const doc = this.#live();
    return call(this.#module, () => doc.pageCount());
  }

  renderPageSvg(index) {
    const doc = this.#live();
    const count = call(this.#module, () => doc.pageCount());
    if (!Number.isInteger(index) || index < 0 || index >= count) {
      throw new RangeError(`page ${index} is outside 0..${count - 1}`);
    }
    return call(this.#module, () => doc.renderPageSvg(index));
  }

  free() {
    if (this.#doc) {
      // A broken instance is let go whole; nothing in it is freed one by one.
      if (!this.#module.broken) call(this.#module, () => this.#doc.delete());
      this.#doc = null;
      this.#module = null;
    }
  }

  #live() {
    if (!this.#doc) {
      throw new Error('HwpDocument was freed');
    }
    return this.#doc;
  }
}
