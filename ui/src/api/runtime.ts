// The object every front end of the core puts on the page before the interface's script runs.
export interface DornaveltBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: { event: string; id: number; payload: unknown }) => void): Promise<() => void>;
  window: {
    startDragging(): Promise<unknown>;
    toggleMaximize(): Promise<unknown>;
    setDecorations(decorations: boolean): Promise<unknown>;
    setTitleBarStyle(style: string): Promise<unknown>;
  };
}

declare global {
  interface Window {
    __DORNAVELT__?: DornaveltBridge;
  }
}

export const RUNTIME_REQUIRED_MESSAGE = "Dornavelt requires its desktop runtime";

// How the loopback bridge refuses a call without its session token, or with one of an earlier run: the page was not
// opened from the address the program printed.
export const TOKEN_REFUSED_MESSAGE = "Missing or invalid token";

export function isTokenRefusal(reason: unknown): boolean {
  return reason === TOKEN_REFUSED_MESSAGE;
}

const PREVIEW_HOSTS = new Set(["localhost", "127.0.0.1"]);

function bridge(): DornaveltBridge | undefined {
  return window.__DORNAVELT__;
}

export function isDesktopRuntime(): boolean {
  return bridge() !== undefined;
}

// Undefined values are left out at every depth, so the core sees those keys as absent.
export function withoutUndefined<T>(value: T): T {
  if (Array.isArray(value)) return value.map(withoutUndefined) as T;
  if (value === null || typeof value !== "object") return value;
  const out: Record<string, unknown> = {};
  for (const [key, item] of Object.entries(value)) {
    if (item !== undefined) out[key] = withoutUndefined(item);
  }
  return out as T;
}

export function invokeCommand<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const desktop = bridge();
  if (desktop) return desktop.invoke(command, withoutUndefined(args)) as Promise<T>;
  // The sample core is part of the development server only: the page the program embeds never carries it.
  if (import.meta.env.DEV && PREVIEW_HOSTS.has(window.location.hostname)) {
    return import("../preview/previewInvoke").then(({ previewInvoke }) => previewInvoke(command, withoutUndefined(args)) as Promise<T>);
  }
  return Promise.reject(new Error(RUNTIME_REQUIRED_MESSAGE));
}

// Subscribes to an event of the core; resolves with the function that ends the subscription.
export function listenEvent<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const desktop = bridge();
  if (!desktop) return Promise.reject(new Error(RUNTIME_REQUIRED_MESSAGE));
  return desktop.listen(event, (message) => handler(message.payload as T));
}

export function setWindowDecorations(decorations: boolean): Promise<unknown> {
  const desktop = bridge();
  return desktop ? desktop.window.setDecorations(decorations) : Promise.reject(new Error(RUNTIME_REQUIRED_MESSAGE));
}

export function setWindowTitleBarStyle(style: "overlay" | "visible"): Promise<unknown> {
  const desktop = bridge();
  return desktop ? desktop.window.setTitleBarStyle(style) : Promise.reject(new Error(RUNTIME_REQUIRED_MESSAGE));
}

// What views show for a failure: a command's error text unchanged, an error object as "Error: " and its message.
export function errorText(reason: unknown): string {
  return String(reason);
}

export const events = {
  summaryJobProgress: "skill-summary-job-progress",
  deploymentChanged: "dornavelt://deployment-changed",
} as const;
