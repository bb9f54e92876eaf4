import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// jsdom lays nothing out: give every box a height, so that windowed lists render rows as in a window.
Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 2_000 });

// React's act() is supported here; each test starts on an empty page.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// waitFor and findBy wait for what a loaded machine renders late; their default 1 s is too short for it.
configure({ asyncUtilTimeout: 15_000 });
afterEach(() => {
  cleanup();
  delete window.__DORNAVELT__;
  localStorage.clear();
});
