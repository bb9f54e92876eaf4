import type { CSSProperties } from "react";
import { useAppState } from "../state/AppStateProvider";

// One line at the bottom of the main column: the error when there is one, else the live status message.
export function Toast({ style }: { style?: CSSProperties }) {
  const { error, liveStatus } = useAppState();
  if (!error && !liveStatus) return null;
  return (
    <div className="app-toast-slot" style={style}>
      {error ? (
        <div key={error} role="alert" className="app-toast app-toast-error">
          {error}
        </div>
      ) : (
        <div key={liveStatus} role="status" className="app-toast">
          {liveStatus}
        </div>
      )}
    </div>
  );
}
