// Our own monochrome marks, one per agent, drawn on a 24 × 24 view box and filled with the text colour.
// A glyph with evenOdd cuts its inner shapes out of the outer one.

export type AgentGlyph = { path: string; evenOdd?: boolean };

export const AGENT_GLYPHS: Partial<Record<string, AgentGlyph>> = {
  // An open ring with a dot in its mouth.
  claude: {
    path:
      "M18.36 5.64A9 9 0 1 0 18.36 18.36L15.89 15.89A5.5 5.5 0 1 1 15.89 8.11Z" +
      "M17.2 12A1.8 1.8 0 1 0 20.8 12A1.8 1.8 0 1 0 17.2 12Z",
  },
  // A hexagon frame around a prompt chevron and cursor line.
  codex: {
    path:
      "M12 2L20.66 7V17L12 22L3.34 17V7Z" +
      "M12 4.5L5.5 8.25V15.75L12 19.5L18.5 15.75V8.25Z" +
      "M8.5 9L11.5 12L8.5 15L9.9 16.4L14.3 12L9.9 7.6Z" +
      "M13 15H16.5V16.6H13Z",
    evenOdd: true,
  },
  // The twins: two pillars between two bars.
  gemini: { path: "M4 3H20V5.5H4Z M4 18.5H20V21H4Z M7.5 5.5H10V18.5H7.5Z M14 5.5H16.5V18.5H14Z" },
  // A pointer arrow.
  cursor: { path: "M5 2.5V19.5L9.6 15.4L12.8 21.8L15.4 20.5L12.2 14.2H18.5Z" },
  // Three claw marks torn out of a disc.
  openclaw: {
    path:
      "M2 12A10 10 0 1 0 22 12A10 10 0 1 0 2 12Z" +
      "M7.4 6.5H9.6L7.2 17.5H5Z M11.2 6.5H13.4L11 17.5H8.8Z M15 6.5H17.2L14.8 17.5H12.6Z",
    evenOdd: true,
  },
  // A messenger's arrow cut out of a rounded square.
  hermes: {
    path:
      "M7 3H17A4 4 0 0 1 21 7V17A4 4 0 0 1 17 21H7A4 4 0 0 1 3 17V7A4 4 0 0 1 7 3Z" +
      "M6.5 10H12.5V6.8L17.8 12L12.5 17.2V14H6.5Z",
    evenOdd: true,
  },
  // A pi sign cut out of a disc.
  pi_agent: {
    path:
      "M2 12A10 10 0 1 0 22 12A10 10 0 1 0 2 12Z" +
      "M6.5 7H17.5V9H6.5Z M8.8 9H10.8V17H8.8Z M13.2 9H15.2V15.5Q15.2 16 15.7 16H17V17.6H15.5Q13.2 17.6 13.2 15.3Z",
    evenOdd: true,
  },
  // A triangle lifting off two bars.
  antigravity: { path: "M12 3L19 13H5Z M5 16H19V18H5Z M8 20H16V21.8H8Z" },
  // A T cut out of a square.
  trae: { path: "M3 3H21V21H3Z M7 7H17V9.5H13.25V17H10.75V9.5H7Z", evenOdd: true },
  // A briefcase.
  workbuddy: {
    path:
      "M3 8H21V19A1.5 1.5 0 0 1 19.5 20.5H4.5A1.5 1.5 0 0 1 3 19Z" +
      "M9 4H15A1 1 0 0 1 16 5V8H14.2V5.8H9.8V8H8V5A1 1 0 0 1 9 4Z",
  },
  // A bolt of insight.
  grok: { path: "M13 2L5 13.5H11L10 22L19 9.5H13Z" },
};

// Any agent outside the catalogue, and the custom kind itself: a puzzle piece.
export const CUSTOM_GLYPH: AgentGlyph = { path: "M4 7H8.5A2.5 2.5 0 1 1 13.5 7H18V11.5A2.5 2.5 0 1 1 18 16.5V21H4Z" };
