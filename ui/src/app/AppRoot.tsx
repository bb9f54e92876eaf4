import { AppStateProvider } from "../state/AppStateProvider";
import { BootGate } from "./BootGate";

export function AppRoot() {
  return (
    <>
      {/* Drags the window; it holds no control, and the columns below keep their controls out from under it. */}
      <div className="window-drag-region" aria-hidden="true" data-dornavelt-drag-region="" />
      <AppStateProvider>
        <BootGate />
      </AppStateProvider>
    </>
  );
}
