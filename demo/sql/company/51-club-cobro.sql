-- Counter collection of the club: the members' sex (member-type change filters by it), the
-- cashier's collector row, the club's accounting model and outputs, a talonario without
-- electronic authorisation and pending fees of 2025 to collect. Talonario 20 ('L') and 21 ('D') come with 52-club-electronico.

ALTER TABLE GVA14 ADD SEXO VARCHAR(1) NULL;

INSERT INTO GVA43 (TALONARIO, COMPROB, DESCRIP, TIPO, SUCURSAL, PROXIMO, EDITA_NRO, DOC_ELECTR,
                   CONT_FISCA, DESTINO, NRO_DESDE, NRO_HASTA, FECHA_VTO, MET_CON_DE,
                   COMPROBANTE_CREDITO) VALUES
  (22, 'FAC', 'Facturas club mostrador', 'X', 22, '0JG26COFQT0LJ1EA', 0, 0, 0, 'I', 1, 99999999,
   NULL, '', 0);

-- The cashier collects for seller V1 into the cash account, on the electronic talonario.
INSERT INTO ClubCobrador (usuario, cod_vendedor, clientes, consulta, cobro, recibo_cta,
                          cuenta_fondo, talonario) VALUES
  ('CAJERO', 'V1', 'S', 'T', 'S', 'N', 1, 20);

UPDATE ClubParam SET cod_asiento_modelo_gv = 'VTA', calculo_comision = 0,
  comprobante_imprime_directo = 'N', reporte_comprobante_pdf = 'comprobante.fr3' WHERE ID = 1;

INSERT INTO CuotaSocio (IdCuotaSocio, cod_client, periodo, cuota, TipoCuota, f_emision,
                        f_vencimiento, f_pago, f_rendicion, estado, importe, interes, comision,
                        cobrador, IdLiquidacion) VALUES
  (9201, 'S00002', '2025', 1, 1, '20250101 00:00:00', '20250110 00:00:00', '19000101 00:00:00',
   '19000101 00:00:00', 'PEN', 15000, 0, 0, 0, 0),
  (9202, 'S00002', '2025', 2, 1, '20250201 00:00:00', '20250210 00:00:00', '19000101 00:00:00',
   '19000101 00:00:00', 'PEN', 15000, 0, 0, 0, 0),
  (9203, 'S00002', '2025', 2, 2, '20250201 00:00:00', '20250210 00:00:00', '19000101 00:00:00',
   '19000101 00:00:00', 'PEN', 4500.5, 0, 0, 0, 0);
