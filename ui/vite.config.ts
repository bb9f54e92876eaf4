import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The program embeds exactly the page, one script, one stylesheet, the brand icon and the two page icons.
    assetsInlineLimit: 0,
    modulePreload: false,
    reportCompressedSize: false,
    rolldownOptions: { output: { codeSplitting: false } },
  },
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: "unit",
          environment: "jsdom",
          include: ["src/**/*.test.{ts,tsx}"],
          setupFiles: ["src/testing/setup.ts"],
          // A loaded machine stretches a rendered flow well past the default 5 s.
          testTimeout: 30_000,
        },
      },
      {
        test: {
          name: "e2e",
          environment: "node",
          include: ["tests/e2e/**/*.test.ts"],
          testTimeout: 90_000,
          hookTimeout: 90_000,
          // A page on a loaded machine can take seconds to follow a change; the default 1 s would fail it.
          expect: { poll: { timeout: 30_000 } },
          // Each file starts its own core and browser; a few at once keep the shared machine responsive.
          maxWorkers: 3,
        },
      },
    ],
  },
});
